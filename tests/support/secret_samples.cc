/*
 * Expands the rows of the file named by TOLVANE_SECRET_SAMPLES into samples. Each tab-separated
 * row of rule, word, secret and flag yields one line per SAMPLE_SHAPES entry, plus a sentence when
 * the flag is "bare".
 */
#include "tests/support/secret_samples.h"

#include <fstream>

namespace tolvane::testing {

namespace {

std::string fill(std::string_view shape, std::string_view word, std::string_view secret) {
  std::string out;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape.substr(i).starts_with("{i}")) {
      out += word;
      // Together with the loop's ++, this skips the three-character marker; e.g. "{i}Token={s}"
      // with word x and secret y gives "xToken=y".
      i += 2;
    } else if (shape.substr(i).starts_with("{s}")) {
      out += secret;
      i += 2;
    } else {
      out += shape[i];
    }
  }
  return out;
}

}  // namespace

std::vector<SecretSample> secret_samples() {
  std::ifstream in(TOLVANE_SECRET_SAMPLES);
  std::vector<SecretSample> out;
  std::string row;
  while (std::getline(in, row)) {
    if (row.empty() || row.front() == '#') continue;
    std::vector<std::string> cols;
    for (std::size_t start = 0;;) {
      std::size_t tab = row.find('\t', start);
      cols.push_back(row.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // Rows without exactly four columns, such as a line with a single tab, are skipped.
    if (cols.size() != 4) continue;
    for (const auto& shape : SAMPLE_SHAPES) out.push_back({cols[0], std::string(shape[0]), fill(shape[1], cols[1], cols[2]), cols[2]});
    if (cols[3] == "bare") out.push_back({cols[0], "alone in a sentence", fill(BARE_SHAPE, "", cols[2]), cols[2]});
  }
  return out;
}

}  // namespace tolvane::testing

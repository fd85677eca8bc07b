/*
 * Shrinks a ProjectScan until its compact JSON fits the budget, remeasuring the whole serialised
 * record after each step. keep_first and keep_most_frequent report whether they removed anything,
 * so the caller can set truncated. halve shortens text at a UTF-8 boundary.
 */
#include "scanner/payload_cap.h"

#include <algorithm>

#include "scanner/project_scan.h"

namespace tolvane::scanner {

namespace {

std::size_t serialised_size(const ProjectScan& scan) { return to_json(scan).dump().size(); }

template <class T>
bool keep_first(std::vector<T>& list, std::size_t keep) {
  if (list.size() <= keep) return false;
  list.resize(keep);
  return true;
}

bool keep_most_frequent(std::map<std::string, std::uint32_t>& counts, std::size_t keep) {
  if (counts.size() <= keep) return false;
  // The map iterates by key, so the stable sort breaks ties by key, ascending.
  std::vector<std::pair<std::string, std::uint32_t>> ranked(counts.begin(), counts.end());
  // E.g. 40 keys, 20 counted 5 and 20 counted 1, keeping 25: the twenty 5s come first, then the 1s
  // in key order, so the five smallest keys counted 1 stay.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  ranked.resize(keep);
  // Rebuilt as a map, the kept pairs return to key order.
  counts = std::map<std::string, std::uint32_t>(ranked.begin(), ranked.end());
  return true;
}

// The longest prefix of at most half the bytes that ends on a character boundary.
void halve(std::string& text) {
  std::size_t cut = text.size() / 2;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

}  // namespace

void enforce_payload_cap(ProjectScan& scan) {
  // Under budget nothing changes, not even truncated, however long the lists are.
  if (serialised_size(scan) <= PAYLOAD_BUDGET) return;
  // The four cuts are made together on the first overflow, whether or not fewer would do.
  if (keep_most_frequent(scan.file_counts, FILE_COUNTS_KEEP)) scan.truncated = true;
  if (keep_first(scan.folder_structure, FOLDER_STRUCTURE_KEEP)) scan.truncated = true;
  if (keep_first(scan.recent_commits, RECENT_COMMITS_KEEP)) scan.truncated = true;
  if (keep_first(scan.todos, TODOS_KEEP)) scan.truncated = true;
  while (serialised_size(scan) > PAYLOAD_BUDGET) {
    if (!scan.manifests.empty()) {
      scan.manifests.pop_back();
    } else if (scan.readme && scan.readme->content.size() >= README_HALVING_FLOOR) {
      halve(scan.readme->content);
      scan.readme->truncated = true;
    } else if (scan.readme) {
      scan.readme.reset();
    } else {
      break;
    }
    // Reached only after a cut; the break leaves truncated as it was.
    scan.truncated = true;
  }
}

}  // namespace tolvane::scanner

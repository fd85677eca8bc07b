/*
 * Trims ASCII white space and splits text into lines, returning views into the caller's text,
 * which must outlive the results.
 */
#include "git/text.h"

namespace tolvane::git {

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Stopping at the end means a trailing line feed adds no empty line, while "\n" alone yields one
  // empty line.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t stop = end;
    // The stop > start check keeps an empty line from reading the byte before its own start.
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace tolvane::git

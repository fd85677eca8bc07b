// Small text helpers shared by the Git and activity code.
#pragma once

#include <string_view>
#include <vector>

namespace tolvane::git {

// `text` without ASCII white space at either end.
std::string_view trim(std::string_view text);

// The lines of `text`: split at each line feed, a carriage return right before a line feed
// dropped, a final line without a line feed kept, no empty line after a trailing line feed.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tolvane::git

// What a repository's own configuration could make Git start, read from its files without
// running anything: the filter drivers it defines. The runner switches each of them off for
// every Git call, so that looking at a folder never runs a program the folder names.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tolvane::git {

// Bounds of one look at a folder's configuration. Git itself gives up past ten nested
// includes; the other bounds are far above any real repository's.
inline constexpr int CONFIG_INCLUDE_DEPTH = 10;
inline constexpr std::size_t CONFIG_FILE_LIMIT = 64;
inline constexpr std::size_t CONFIG_FILE_BYTES = 1024 * 1024;
inline constexpr std::size_t CONFIG_FILTER_LIMIT = 128;

inline constexpr char CONFIG_UNCHECKED[] =
    "Git was not run: this repository's configuration is too large to check for the programs it would start.";

// One setting as Git names it: section and key lower-cased, a subsection kept as written
// ("filter.My Driver.clean"); the value is nothing for a key written without "=".
struct ConfigEntry {
  std::string key;
  std::optional<std::string> value;
};

// The settings of a configuration text in Git's own syntax (quotes, escapes, continued
// lines, comments, both forms of subsection), in order, up to the first syntax error:
// Git refuses such a file as a whole, so nothing after it ever takes effect.
std::vector<ConfigEntry> parse_config(std::string_view text);

// The names of the filter drivers (`filter.<name>.*`) that the configuration of any
// repository Git could find from `folder` defines: the .git folder or .git file of the
// folder and of every folder above it (or a folder that is itself a repository), the common
// folder of a linked work tree, config.worktree, and every file these include, whatever
// the include's condition. Sorted, without duplicates. Fails with CONFIG_UNCHECKED past the
// bounds above, so that a call is refused rather than run unchecked.
Result<std::vector<std::string>> repository_filter_names(const std::filesystem::path& folder);

}  // namespace tolvane::git

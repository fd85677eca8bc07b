// What a repository's own configuration could make Git start: the filter drivers it
// defines, as Git itself names them. The runner asks before every Git call and switches
// each of them off, so that looking at a folder never runs a program the folder names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tolvane::git {

// The question put to Git in the folder, under the same environment as the call it
// precedes: every `filter.*` setting of every configuration file Git reads there, includes
// and conditional includes as Git resolves them, each with the scope it came from.
// `git config` itself runs no filter and no hook.
inline const std::vector<std::string> FILTER_QUESTION = {
    "config", "--includes", "--show-scope", "--name-only", "-z", "--get-regexp", "^filter\\.",
};

// More drivers than this are not switched off one by one: the call is refused instead.
inline constexpr std::size_t CONFIG_FILTER_LIMIT = 128;

inline constexpr char CONFIG_UNCHECKED[] =
    "Git was not run: this repository's configuration is too large to check for the programs it would start.";

// Whether Git answered the question: a success, or exit 1 with nothing printed (no such
// setting). Any other answer (a configuration Git cannot read) is a failure of the call.
bool question_answered(int exit_code, std::string_view out);

// The drivers to switch off, from Git's successful answer to FILTER_QUESTION: every driver
// named in a scope the repository controls (its own files, what they include, the work
// tree's file; the user's global and the system's files are left alone). Sorted, without
// duplicates. Fails with CONFIG_UNCHECKED past CONFIG_FILTER_LIMIT or on an answer cut
// short, so that a call is refused rather than run unchecked.
Result<std::vector<std::string>> filters_to_switch_off(std::string_view answer);

}  // namespace tolvane::git

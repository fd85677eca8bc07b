// Reading the selected session: its last 4 MiB turned into conversation and action
// entries, with the warnings that say how complete they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "assistant_sessions/activity.h"
#include "assistant_sessions/same_project.h"
#include "lib/result.h"

namespace tolvane::assistant_sessions {

inline constexpr std::size_t SESSION_WINDOW_BYTES = 4 * 1024 * 1024;
inline constexpr std::size_t ENTRY_LIMIT = 120;

struct SessionEntries {
  std::vector<AssistantEntry> entries;  // oldest first, ids unique, at most 120
  std::vector<std::string> warnings;
};

// Reads the last 4 MiB of `path` (the whole file when it is not longer) and parses it with
// the Codex branch when `provider` is "codex", else the Claude Code branch. Fails with
// "Could not open the selected conversation: {reason}" when the file cannot be opened,
// and with the system's description when it cannot be read.
Result<SessionEntries> read_session(const std::filesystem::path& path, std::string_view provider,
                                    ProjectMatcher& project);

// The parsing half of read_session, over bytes already read. `cut`: the window does not
// start at the beginning of the file, so its first line is a fragment and is dropped.
SessionEntries parse_window(std::string_view window, bool cut, std::string_view provider,
                            ProjectMatcher& project);

}  // namespace tolvane::assistant_sessions

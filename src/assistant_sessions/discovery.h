// Finding a project's sessions in the assistants' history folders: a bounded walk of each
// folder, then a look at the first lines of the newest session files.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assistant_sessions/activity.h"
#include "assistant_sessions/same_project.h"

namespace tolvane::assistant_sessions {

// One assistant's history folder: ("codex", the Codex home's "sessions") or ("claude",
// the Claude Code folder's "projects").
struct HistoryRoot {
  std::string provider;
  std::filesystem::path folder;
};

// The budgets of discovery, per assistant unless said otherwise.
struct DiscoveryLimits {
  std::chrono::nanoseconds walk_time = std::chrono::seconds(2);
  // The newest ones are kept when more are found; the project's own Claude Code folder
  // has a budget of its own, so other projects' sessions never use it up.
  std::size_t session_files = 2000;
  std::chrono::nanoseconds inspect_time = std::chrono::seconds(4);  // from the walk's start
  std::size_t head_lines = 24;
  std::size_t head_bytes = 1024 * 1024;
  std::size_t sessions = 20;  // after both assistants
};

inline constexpr int CODEX_WALK_DEPTH = 5;
inline constexpr int OTHER_WALK_DEPTH = 2;

struct Discovery {
  std::vector<Candidate> candidates;  // newest first (ties by id), at most `sessions`
  std::vector<HistorySource> sources;  // one per root, in root order
  std::vector<std::string> warnings;
};

// Walks and inspects every root in order; for Claude Code, the folders it names after the
// project folder (claude_folder.h) first. Never fails: missing folders, unreadable entries
// and budgets show in `sources` and `warnings`.
Discovery discover_sessions(ProjectMatcher& project, std::span<const HistoryRoot> roots,
                            const DiscoveryLimits& limits = {});

// The first lines of one session file: the Candidate when its first line with a working
// folder names the project and the session is a main, non-sidechain one; else nothing.
std::optional<Candidate> inspect_session_file(const std::filesystem::path& path, std::string_view provider,
                                              ProjectMatcher& project, const DiscoveryLimits& limits = {});

}  // namespace tolvane::assistant_sessions

// A synthetic assistant history: Codex and Claude Code session files in the shapes the two
// assistants write, spread over ten project folders and thirty days of modification times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tolvane::bench {

struct HistoryShape {
  int codex_sessions = 2000;
  int claude_sessions = 500;
  int projects = 10;                      // sessions are spread over p0 .. p9
  std::size_t min_bytes = 10 * 1024;      // session sizes are log-uniform between these
  std::size_t max_bytes = 500 * 1024;
};

struct Generated {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Writes `home`/.codex/sessions/... and `home`/.claude/projects/...; the project folders
// are created under `projects`. Deterministic for a given shape.
Generated generate_history(const std::filesystem::path& home, const std::filesystem::path& projects,
                           const HistoryShape& shape);

// One Codex session of about `bytes` bytes for `project` at `path`. With `window`, the last
// `window` bytes start at the beginning of a line, so that a tool reading only them sees
// whole records.
std::uint64_t write_codex_session(const std::filesystem::path& path, const std::string& project, std::size_t bytes,
                                  std::uint64_t seed, std::size_t window = 0);

}  // namespace tolvane::bench

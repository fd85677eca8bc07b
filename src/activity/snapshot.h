// The project snapshot: the folder's Git state, the files changed or saved in the last 48
// hours (at most 100: those with a Git status first, so every change is listed while there
// are at most 100, then the merely recent ones; each group newest first), and a fingerprint
// over every inspected path's name, status, time and size, so that two checks can tell
// whether anything changed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "git/status.h"
#include "lib/result.h"
#include "lib/runtime.h"

namespace tolvane::activity {

inline constexpr std::size_t SNAPSHOT_PATH_LIMIT = 10'000;
inline constexpr std::size_t SNAPSHOT_FILE_LIMIT = 100;
inline constexpr std::uint64_t RECENT_WINDOW_MS = 172'800'000;
inline constexpr int SNAPSHOT_WALK_DEPTH = 8;

// Folder and file names that are never walked into, listed or fingerprinted.
inline constexpr std::array<std::string_view, 18> DENIED_PATH_SEGMENTS = {
    ".git",   "dist",   "Pods",   "venv",     "build",       ".next",       ".nuxt",
    ".venv",  "target", ".cache", ".turbo",   "vendor",      ".codex",      ".agents",
    "coverage", "DerivedData", "__pycache__", "node_modules",
};

inline constexpr char NO_REPOSITORY_WARNING[] =
    "No Git repository: showing file modification times, limited to 8 folder levels. "
    "Deletions and ignored files cannot be inferred.";
inline constexpr char PARTIAL_CHECK_WARNING[] =
    "Partial check: a time, file-count, or access limit was reached. This is not a complete view of the project.";
inline constexpr char METADATA_TIMED_OUT[] =
    "File metadata check timed out. The project folder may need downloading from its network or cloud drive.";

// The budgets of one inspection. Tests shrink them; the program uses the defaults.
struct SnapshotLimits {
  std::size_t walk_paths = SNAPSHOT_PATH_LIMIT;
  std::size_t inspected_paths = SNAPSHOT_PATH_LIMIT;
  std::chrono::milliseconds walk_time{3000};
  std::chrono::milliseconds inspection_time{5000};  // from the same start as the walk
  std::chrono::milliseconds command_time{12000};    // the whole blocking work
};

struct ObservedFile {
  std::string path;    // relative to the project folder, "/"-separated
  std::string status;  // two-character Git code, or empty
  std::optional<std::uint64_t> modified_at_ms;
  std::uint64_t bytes = 0;
};

struct ProjectSnapshot {
  std::uint64_t checked_at_ms = 0;
  std::string fingerprint;  // 16 lower-case hex digits
  git::GitStatus git;
  std::vector<ObservedFile> files;
  std::uint64_t scanned_files = 0;
  bool truncated = false;
  std::vector<std::string> warnings;
};

// Path → two-character status code.
using ChangeMap = std::unordered_map<std::string, std::string>;

// False for an absolute path, a path with a ".." segment, or one with a segment in
// DENIED_PATH_SEGMENTS.
bool allowed_path(std::string_view path);

// 64-bit FNV-1a over the snapshot's byte sequence: texts are their bytes then 0xFF,
// numbers their little-endian bytes then 0xFF.
class Fingerprint {
 public:
  void text(std::string_view text);
  void u64(std::uint64_t value);
  void u128(unsigned __int128 value);
  std::uint64_t value() const { return hash_; }
  std::string hex() const;  // 16 lower-case digits

 private:
  void bytes(const unsigned char* data, std::size_t n);
  std::uint64_t hash_ = 14695981039346656037ull;
};

// Inspects the metadata of `folder` (blocking). `candidates` are sorted by bytes without
// duplicates; without a repository (`git.is_repo` false) the folder is walked for them.
// The paths of `changes` are inspected first in byte order, then the candidates named in
// `recent_paths` (the paths of recent commits, newest first) in that order, then the other
// candidates in byte order; the fingerprint does not depend on that order, only on which
// paths were inspected. Never fails: limits and unreadable entries set `truncated` and add
// the partial-check warning; in a repository, a path cap that leaves out only unchanged
// candidates does not, and a warning says how many it left out.
ProjectSnapshot metadata_snapshot(const std::string& folder, std::vector<std::string> candidates,
                                  const ChangeMap& changes, git::GitStatus git,
                                  const SnapshotLimits& limits = {},
                                  const std::vector<std::string>& recent_paths = {});

// The whole snapshot of `folder`: Git status collected afresh (never the cache), listed and
// changed files and, where there are more than the cap on inspected paths, the paths of the
// commits of the last RECENT_WINDOW_MS; then the metadata work on the blocking pool, awaited
// at most `limits.command_time`. Errors: the Git texts, METADATA_TIMED_OUT, "File check failed: ...".
// While an earlier request's metadata work for the same folder text has run past its own
// time limit, a new request answers METADATA_TIMED_OUT at once instead of queueing behind it.
Result<ProjectSnapshot> take_snapshot(const std::string& folder, Runtime& runtime,
                                      const SnapshotLimits& limits = {});

nlohmann::ordered_json to_json(const ObservedFile& file);
nlohmann::ordered_json to_json(const ProjectSnapshot& snapshot);

}  // namespace tolvane::activity

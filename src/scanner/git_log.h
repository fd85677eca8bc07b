// The project's newest commits, as the scan reports them.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::scanner {

struct GitCommit {
  std::string hash;
  std::string short_hash;
  std::string date;     // committer date, strict ISO 8601
  std::string message;  // subject line; empty when the line has no fourth field
};

inline constexpr const char* GIT_LOG_FORMAT = "--format=%H%x09%h%x09%cI%x09%s";

// One line of the log format above: nothing unless the first three TAB-separated fields
// exist; the fourth keeps any further TABs.
std::optional<GitCommit> parse_log_line(std::string_view line);

// Up to `count` commits, newest first, from `git log` run in `folder` with an 8-second
// deadline (killed with its process group when it passes, or when `cancel` becomes true).
// Empty when git is missing, fails, or the folder holds no repository or no commit.
std::vector<GitCommit> recent_git_commits(const std::string& folder, unsigned count,
                                          const std::atomic<bool>* cancel = nullptr);

}  // namespace tolvane::scanner

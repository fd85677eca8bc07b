// The project's newest commits, as the scan reports them.
#pragma once

#include "git/status.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::scanner {

// The commit record and its log line are Git's own; the scan reads them the same way.
using git::GitCommit;
using git::parse_log_line;

inline constexpr const char* GIT_LOG_FORMAT = "--format=%H%x09%h%x09%cI%x09%s";

// Up to `count` commits, newest first, from `git log` run in `folder` with an 8-second
// deadline (killed with its process group when it passes, or when `cancel` becomes true).
// Empty when git is missing, fails, or the folder holds no repository of its own
// (git::find_repository) or no commit.
std::vector<GitCommit> recent_git_commits(const std::string& folder, unsigned count,
                                          const std::atomic<bool>* cancel = nullptr);

}  // namespace tolvane::scanner

// The paths touched by the newest commits, so that a check which cannot look at every path
// of a large repository looks at what was just committed first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/result.h"

namespace tolvane::git {

// At most this many commits are read.
inline constexpr int RECENT_PATH_COMMIT_LIMIT = 1000;

// The paths changed by the commits of HEAD's history committed at or after `since_ms`
// (milliseconds since the epoch): newest commit first, each path once, relative to `folder`
// and only those below it; a merge counts with what it changed against its first parent,
// a rename as the removal of one path and the addition of another, a first commit (which
// adds every path it holds) not at all. One Git call with the
// usual deadline, at most RECENT_PATH_COMMIT_LIMIT commits. Errors: the runner's texts. A
// repository without commits, or whose history Git cannot read, gives no paths.
Result<std::vector<std::string>> recent_commit_paths(const std::string& folder, std::uint64_t since_ms);

}  // namespace tolvane::git

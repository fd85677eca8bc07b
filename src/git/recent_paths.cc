#include "git/recent_paths.h"

#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "git/runner.h"
#include "platform/files.h"

namespace tolvane::git {

Result<std::vector<std::string>> recent_commit_paths(const std::string& folder, std::uint64_t since_ms) {
  // Names only, without rename detection (the cost of which grows with the commit), and
  // relative to the folder whatever the repository's diff settings say. A first commit is
  // not listed file by file: it added every path it holds, which says nothing about which
  // of them was touched last, and listing a large one costs as much as the whole check.
  auto log = run_git(folder, {"-c", "log.showRoot=false", "log", "-z", "--format=", "--name-only", "--no-renames", "--relative",
                              "--diff-merges=first-parent", fmt::format("--max-count={}", RECENT_PATH_COMMIT_LIMIT),
                              fmt::format("--since=@{}", since_ms / 1000)});
  if (!log) return std::move(log).take_error();
  std::vector<std::string> paths;
  if (!log->success()) return paths;
  std::string_view bytes = log->out;
  // Output cut at the runner's cap ends in a partial name.
  if (log->out_truncated) {
    std::size_t last = bytes.rfind('\0');
    bytes = last == std::string_view::npos ? std::string_view() : bytes.substr(0, last);
  }
  std::unordered_set<std::string_view> seen;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view name = bytes.substr(start, end - start);
    start = end + 1;
    if (!name.empty() && seen.insert(name).second) paths.push_back(platform::lossy_utf8(name));
  }
  return paths;
}

}  // namespace tolvane::git

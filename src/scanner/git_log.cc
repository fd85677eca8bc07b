#include "scanner/git_log.h"

#include "git/runner.h"
#include "platform/files.h"

namespace tolvane::scanner {

std::vector<GitCommit> recent_git_commits(const std::string& folder, unsigned count,
                                          const std::atomic<bool>* cancel) {
  std::vector<GitCommit> commits;
  // The history is asked for only where the status would show it: a .git file or link that
  // leads to another work tree's repository would otherwise bring that project's commits.
  auto found = git::find_repository(folder);
  if (!found || found->place != git::RepositoryPlace::own) return commits;
  auto run = git::run_git(folder, {"log", "-" + std::to_string(count), GIT_LOG_FORMAT, "--no-color"},
                          git::GIT_TIME_LIMIT, cancel);
  if (!run || !run->success()) return commits;

  std::string text = platform::lossy_utf8(run->out);
  std::string_view rest(text);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto commit = parse_log_line(line)) commits.push_back(std::move(*commit));
  }
  return commits;
}

}  // namespace tolvane::scanner

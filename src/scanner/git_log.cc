#include "scanner/git_log.h"

#include "platform/files.h"
#include "platform/process.h"

namespace tolvane::scanner {

std::optional<GitCommit> parse_log_line(std::string_view line) {
  std::string_view fields[3];
  for (std::string_view& field : fields) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      if (&field != &fields[2]) return std::nullopt;
      field = line;
      line = {};
      return GitCommit{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), ""};
    }
    field = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  return GitCommit{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), std::string(line)};
}

std::vector<GitCommit> recent_git_commits(const std::string& folder, unsigned count,
                                          const std::atomic<bool>* cancel) {
  platform::ProcessOptions options;
  options.argv = {"git", "log", "-" + std::to_string(count), GIT_LOG_FORMAT, "--no-color"};
  options.cwd = folder;
  options.deadline = std::chrono::milliseconds(8000);
  options.cancel = cancel;
  std::vector<GitCommit> commits;
  auto run = platform::run_process(options);
  if (!run || run->timed_out || run->cancelled || run->exit_code != 0) return commits;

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

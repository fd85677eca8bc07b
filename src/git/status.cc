#include "git/status.h"

#include <filesystem>
#include <future>
#include <limits>

#include "git/runner.h"
#include "git/text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace tolvane::git {

namespace {

// The test also names the folder's place in its work tree ("packages/app/", or empty at the top).
const std::vector<std::string> kRepositoryTest = {"rev-parse", "--is-inside-work-tree", "--show-prefix"};
const std::vector<std::string> kBranch = {"symbolic-ref", "--quiet", "--short", "HEAD"};
// Submodules are compared by their checked-out commit only: looking inside one would start a
// Git of its own under the submodule's configuration.
const std::vector<std::string> kChanges = {"status", "--porcelain=v1", "-z", "--untracked-files=all",
                                           "--ignore-submodules=dirty"};
const std::vector<std::string> kCommitTest = {"rev-parse", "--verify", "HEAD"};
const std::vector<std::string> kHistory = {"log", "-20", LOG_FORMAT, "--no-color"};

// The prefix printed after the work-tree test's own line: everything after the first line
// feed, without the final one.
std::string prefix_of(std::string_view output) {
  std::size_t first = output.find('\n');
  if (first == std::string_view::npos) return {};
  std::string_view prefix = output.substr(first + 1);
  if (prefix.ends_with('\n')) prefix.remove_suffix(1);
  return std::string(prefix);
}

GitStatus not_a_repository() {
  GitStatus status;
  status.checked_at_ms = static_cast<std::uint64_t>(now_ms());
  return status;
}

}  // namespace

std::vector<ChangeEntry> parse_changes(std::string_view output, std::string_view prefix) {
  std::vector<ChangeEntry> entries;
  std::size_t start = 0;
  bool skip_next = false;
  while (start < output.size()) {
    std::size_t end = output.find('\0', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view record = output.substr(start, end - start);
    start = end + 1;
    if (skip_next) {
      skip_next = false;
      continue;
    }
    if (record.size() <= 3 || record[2] != ' ') continue;
    std::string_view code = record.substr(0, 2);
    if (code.find_first_of("RC") != std::string_view::npos) skip_next = true;
    std::string_view path = record.substr(3);
    if (!path.starts_with(prefix) || path.size() == prefix.size()) continue;
    path.remove_prefix(prefix.size());
    entries.push_back({platform::lossy_utf8(path), platform::lossy_utf8(code)});
  }
  return entries;
}

std::optional<GitCommit> parse_log_line(std::string_view line) {
  std::size_t first = line.find('\t');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = line.find('\t', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::size_t third = line.find('\t', second + 1);
  GitCommit commit;
  commit.hash = line.substr(0, first);
  commit.short_hash = line.substr(first + 1, second - first - 1);
  if (third == std::string_view::npos) {
    commit.date = line.substr(second + 1);
  } else {
    commit.date = line.substr(second + 1, third - second - 1);
    commit.message = line.substr(third + 1);
  }
  return commit;
}

Result<CollectedStatus> collect_status_with_changes(const std::string& folder) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return fail(FOLDER_MISSING);

  auto test = run_git(folder, kRepositoryTest);
  if (!test) return std::move(test).take_error();
  if (!test->success()) {
    std::string err = platform::lossy_utf8(test->err);
    if (err.find("not a git repository") != std::string::npos) return CollectedStatus{not_a_repository(), {}, false, {}};
    return fail("Cannot read repository: " + std::string(trim(err)));
  }

  // A repository whose work tree is somewhere else (core.worktree), or that has none
  // (bare, core.bare), is not this folder's: its answers would name files outside it.
  if (!std::string_view(test->out).starts_with("true\n")) {
    CollectedStatus elsewhere{not_a_repository(), {}, false, {}};
    elsewhere.work_tree_elsewhere = true;
    return elsewhere;
  }

  CollectedStatus collected;
  collected.prefix = prefix_of(test->out);
  GitStatus& status = collected.status;

  // The status walks the whole work tree; the branch and history reads run beside it.
  std::vector<std::string> changes_call = kChanges;
  if (!collected.prefix.empty()) changes_call.insert(changes_call.end(), {"--", "."});
  auto pending_changes = std::async(std::launch::async, [&folder, &changes_call] { return run_git(folder, changes_call); });

  auto branch = git_bytes(folder, kBranch);
  status.current_branch = branch ? std::string(trim(platform::lossy_utf8(*branch))) : "detached HEAD";
  auto commit = run_git(folder, kCommitTest);
  Result<std::string> history = std::string();
  if (commit && commit->success()) history = git_bytes(folder, kHistory);

  auto changes = pending_changes.get();
  if (!changes) return std::move(changes).take_error();
  if (!changes->success()) {
    return fail("Git check failed: " + std::string(trim(platform::lossy_utf8(changes->err))));
  }
  collected.changes = std::move(changes->out);
  collected.changes_truncated = changes->out_truncated;

  if (!commit) return std::move(commit).take_error();
  if (commit->success()) {
    if (!history) return std::move(history).take_error();
    std::string text = platform::lossy_utf8(*history);
    for (std::string_view line : split_lines(text)) {
      if (auto parsed = parse_log_line(line)) status.recent_commits.push_back(std::move(*parsed));
    }
    if (!status.recent_commits.empty()) {
      status.last_commit_date = status.recent_commits.front().date;
      status.last_commit_message = status.recent_commits.front().message;
    }
  }

  std::size_t count = parse_changes(collected.changes, collected.prefix).size();
  status.uncommitted_changes_count =
      static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
  status.checked_at_ms = static_cast<std::uint64_t>(now_ms());
  status.is_repo = true;
  return collected;
}

Result<GitStatus> collect_status(const std::string& folder) {
  auto collected = collect_status_with_changes(folder);
  if (!collected) return std::move(collected).take_error();
  return std::move(collected->status);
}

nlohmann::ordered_json to_json(const GitCommit& commit) {
  return {{"hash", commit.hash}, {"short_hash", commit.short_hash}, {"date", commit.date}, {"message", commit.message}};
}

nlohmann::ordered_json to_json(const GitStatus& status) {
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json commits = nlohmann::ordered_json::array();
  for (const GitCommit& commit : status.recent_commits) commits.push_back(to_json(commit));
  return {
      {"is_repo", status.is_repo},
      {"current_branch", text_or_null(status.current_branch)},
      {"last_commit_date", text_or_null(status.last_commit_date)},
      {"last_commit_message", text_or_null(status.last_commit_message)},
      {"uncommitted_changes_count", status.uncommitted_changes_count},
      {"recent_commits", std::move(commits)},
      {"checked_at_ms", status.checked_at_ms},
  };
}

}  // namespace tolvane::git

#include "git/status.h"

#include <filesystem>
#include <future>
#include <limits>

#include "git/repository_storage.h"
#include "git/runner.h"
#include "git/text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace tolvane::git {

namespace {

// The test also names the folder's place in its work tree ("packages/app/", or empty at the
// top) and, in the same call, where the repository keeps its storage.
std::vector<std::string> repository_test() {
  std::vector<std::string> args = {"rev-parse", "--is-inside-work-tree", "--show-prefix"};
  for (std::string& arg : storage_question()) args.push_back(std::move(arg));
  return args;
}
const std::vector<std::string> kBranch = {"symbolic-ref", "--quiet", "--short", "HEAD"};
// Submodules are compared by their checked-out commit only: looking inside one would start a
// Git of its own under the submodule's configuration.
const std::vector<std::string> kChanges = {"status", "--porcelain=v1", "-z", "--untracked-files=all",
                                           "--ignore-submodules=dirty"};
const std::vector<std::string> kCommitTest = {"rev-parse", "--verify", "HEAD"};
const std::vector<std::string> kHistory = {"log", "-20", LOG_FORMAT, "--no-color"};

GitStatus not_a_repository() {
  GitStatus status;
  status.checked_at_ms = static_cast<std::uint64_t>(now_ms());
  return status;
}

namespace fs = std::filesystem;

// The top of the work tree: the folder with links resolved, less its place in the tree.
std::optional<fs::path> work_tree_top(const std::string& folder, std::string_view prefix) {
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  std::string top = real.string();
  std::string_view below = prefix;
  if (below.ends_with('/')) below.remove_suffix(1);
  if (below.empty()) return real;
  if (top.size() <= below.size() || !std::string_view(top).ends_with(below) ||
      top[top.size() - below.size() - 1] != '/') {
    return std::nullopt;
  }
  top.resize(top.size() - below.size() - 1);
  return top.empty() ? fs::path("/") : fs::path(top);
}

// A linked work tree's folder in the common folder names the .git file of its work tree.
bool linked_work_tree_of(const fs::path& git_dir, const fs::path& common_dir, const fs::path& top) {
  if (git_dir.parent_path() != common_dir / "worktrees") return false;
  auto file = platform::read_file_head(git_dir / "gitdir", 4096);
  if (!file || file->truncated) return false;
  // Git reads it as one path less trailing white space.
  std::string_view text = file->bytes;
  while (!text.empty() && std::string_view(" \t\n\r\v\f").find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  if (text.empty() || text.find('\0') != std::string_view::npos) return false;
  fs::path named{std::string(text)};
  if (named.is_relative()) named = git_dir / named;
  std::error_code ec;
  fs::path resolved = fs::canonical(named, ec);
  return !ec && resolved == top / ".git";
}

// A submodule's repository lives in <superproject>/.git/modules/, below a superproject
// whose work tree holds the submodule's.
bool submodule_of(const fs::path& git_dir, const fs::path& top) {
  fs::path superproject;
  for (auto part = git_dir.begin(); part != git_dir.end(); ++part) {
    auto next = std::next(part);
    if (*part == ".git" && next != git_dir.end() && *next == "modules" && std::next(next) != git_dir.end()) {
      return platform::lies_inside(top, superproject);
    }
    superproject /= *part;
  }
  return false;
}

// Whether the repository Git found for `folder` (top of work tree `top`) is the folder's
// own: all of its storage lies in the work tree, or it is a linked work tree's whose entry
// in the common folder names this work tree's .git and whose storage lies in that common
// folder, or a submodule's below the .git/modules of a superproject that holds the work
// tree, with its storage in its own folder. A .git folder or file may lead anywhere, its
// common folder, objects or refs to another repository's, whose branch, history and index
// are not this folder's.
Result<bool> repository_is_its_own(const std::string& folder, const fs::path& top, const RepositoryStorage& storage) {
  auto git_dir = resolved_path(storage.git_dir);
  auto common_dir = resolved_path(storage.common_dir);
  if (!git_dir || !common_dir) return false;
  fs::path root;
  if (platform::lies_inside(*git_dir, top) && platform::lies_inside(*common_dir, top)) {
    root = top;
  } else if (linked_work_tree_of(*git_dir, *common_dir, top)) {
    root = *common_dir;
  } else if (*git_dir == *common_dir && submodule_of(*git_dir, top)) {
    root = *git_dir;
  } else {
    return false;
  }
  return storage_lies_inside(folder, storage, root);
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

Result<FoundRepository> find_repository(const std::string& folder) {
  static const std::vector<std::string> kRepositoryTest = repository_test();
  auto test = run_git(folder, kRepositoryTest);
  if (!test) return std::move(test).take_error();
  if (!test->success()) {
    std::string err = platform::lossy_utf8(test->err);
    if (err.find("not a git repository") != std::string::npos) return FoundRepository{RepositoryPlace::none, {}};
    return fail("Cannot read repository: " + std::string(trim(err)));
  }
  // A repository whose work tree is somewhere else (core.worktree), or that has none
  // (bare, core.bare), is not this folder's: its answers would name files outside it.
  const FoundRepository elsewhere{RepositoryPlace::elsewhere, {}};
  std::string_view out = test->out;
  if (!out.starts_with("true\n") || !out.ends_with('\n')) return elsewhere;
  out.remove_prefix(5);
  // One line each: the prefix, then the storage paths. A path holding a line feed cannot be
  // told apart from the next and is not trusted.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\n', start);
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty()) return elsewhere;
  FoundRepository found{RepositoryPlace::own, std::string(lines.front())};
  auto storage = parse_storage({lines.begin() + 1, lines.end()});
  if (!storage) return elsewhere;
  auto top = work_tree_top(folder, found.prefix);
  if (!top) return elsewhere;
  auto own = repository_is_its_own(folder, *top, *storage);
  if (!own) return std::move(own).take_error();
  if (!*own) return elsewhere;
  return found;
}

Result<CollectedStatus> collect_status_with_changes(const std::string& folder) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return fail(FOLDER_MISSING);
  // One check: its Git calls share one answer about the folder's filter drivers.
  FilterScope check(folder);

  auto found = find_repository(folder);
  if (!found) return std::move(found).take_error();
  if (found->place == RepositoryPlace::none) return CollectedStatus{not_a_repository(), {}, false, {}};
  if (found->place == RepositoryPlace::elsewhere) {
    CollectedStatus elsewhere{not_a_repository(), {}, false, {}};
    elsewhere.work_tree_elsewhere = true;
    return elsewhere;
  }

  CollectedStatus collected;
  collected.prefix = std::move(found->prefix);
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

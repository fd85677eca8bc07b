// The Git state of one folder: branch, newest commits, number of uncommitted changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace tolvane::git {

// At most this many commits are read, newest first.
inline constexpr int RECENT_COMMIT_LIMIT = 20;
// The log line: full hash, abbreviated hash, strict ISO 8601 committer date, subject.
inline constexpr char LOG_FORMAT[] = "--format=%H%x09%h%x09%cI%x09%s";

inline constexpr char FOLDER_MISSING[] =
    "Project folder is missing or unavailable. Check its location in your file manager.";

struct GitCommit {
  std::string hash;
  std::string short_hash;
  std::string date;
  std::string message;
};

struct GitStatus {
  bool is_repo = false;
  std::optional<std::string> current_branch;
  std::optional<std::string> last_commit_date;
  std::optional<std::string> last_commit_message;
  std::uint32_t uncommitted_changes_count = 0;
  std::vector<GitCommit> recent_commits;
  std::uint64_t checked_at_ms = 0;
};

// One entry of the porcelain status: the path (new path of a rename or copy) and its
// two-character code such as " M", "??" or "R ".
struct ChangeEntry {
  std::string path;
  std::string code;
};

// The entries of `status --porcelain=v1 -z` output, in Git's order. Records of three bytes
// or fewer, or without a blank as third byte, are skipped; the source path of a rename or
// copy is consumed. Text is decoded with replacement of invalid UTF-8. Git names paths from
// the top of the work tree: with a `prefix` (the folder's place in it, "packages/app/"), only
// paths below it are kept, relative to the folder.
std::vector<ChangeEntry> parse_changes(std::string_view output, std::string_view prefix = {});

// One line of the LOG_FORMAT history; nothing when the first three fields are missing.
// The subject keeps any further TABs; it is empty when absent.
std::optional<GitCommit> parse_log_line(std::string_view line);

// A status together with the raw changes output it was counted from, so that a caller who
// needs the entries too does not ask Git a second time.
struct CollectedStatus {
  GitStatus status;
  std::string changes;             // `status --porcelain=v1 -z` output; empty without a repository
  bool changes_truncated = false;  // the output went past the runner's cap
  std::string prefix;              // the folder's place in its work tree ("packages/app/"), or empty
  bool work_tree_elsewhere = false;  // a repository was found, but its work tree does not hold the folder
};

// Where Git finds a folder's repository: nowhere, one that is not the folder's own (its
// work tree is elsewhere or it has none, or some of its storage lies elsewhere), or the
// folder's own, with the folder's place in its work tree.
enum class RepositoryPlace { none, elsewhere, own };
struct FoundRepository {
  RepositoryPlace place = RepositoryPlace::none;
  std::string prefix;  // "packages/app/", or empty at the top; only for `own`
};

// One Git call (two where the repository names alternate object stores: Git lists them). A
// repository is the folder's own only where all of its storage, as Git names it and with
// links resolved (its folder, common folder, objects and their alternates, refs, packed
// refs, HEAD, index, shallow, info and logs; see repository_storage.h), lies inside the work
// tree; or, for a linked work tree whose entry in the common folder names this work tree's
// .git, inside that common folder; or, for a submodule's folder below the .git/modules of a
// superproject that holds the work tree, inside that folder. Errors: the runner's texts,
// "Cannot read repository: " and Git's text, "Git check failed: " and Git's text.
Result<FoundRepository> find_repository(const std::string& folder);

inline constexpr char WORK_TREE_ELSEWHERE_WARNING[] =
    "This folder's Git repository keeps its work tree elsewhere or has none, so Git's view of it is not used.";

// Collects the status of `folder` afresh (up to six Git calls; never the cache). A folder inside a larger work tree gets the state of its own part: the changes
// below it, counted and named relative to it; branch and history stay the repository's.
// Errors: FOLDER_MISSING, the runner's texts, "Cannot read repository: " and Git's text,
// "Git check failed: " and Git's text. A folder outside any repository is not an error:
// is_repo false; so is a folder whose repository is not its own (find_repository; then
// work_tree_elsewhere), so that no answer names a file or state outside the folder.
Result<CollectedStatus> collect_status_with_changes(const std::string& folder);
Result<GitStatus> collect_status(const std::string& folder);

nlohmann::ordered_json to_json(const GitCommit& commit);
nlohmann::ordered_json to_json(const GitStatus& status);

}  // namespace tolvane::git

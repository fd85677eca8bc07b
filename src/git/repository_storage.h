// Where a repository keeps what it stores (its own folder, the common folder, the objects and
// their alternates, the refs, the index), as Git itself names it, and whether all of it lies
// inside one folder once every symbolic link on the way is resolved.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tolvane::git {

// The stores Git is asked about besides its two folders (`git rev-parse --git-path NAME`):
// every one that holds history, refs or the state a status reads.
inline constexpr std::array<std::string_view, 9> STORAGE_PATHS = {
    "objects", "objects/info/alternates", "refs", "packed-refs", "HEAD", "index", "shallow", "info", "logs",
};

// The `git rev-parse` arguments that print, one absolute path a line, the repository's own
// folder, its common folder and each of STORAGE_PATHS, in that order. They may follow other
// rev-parse arguments in the same call.
std::vector<std::string> storage_question();

// What Git answered to storage_question(): 2 + STORAGE_PATHS.size() lines.
struct RepositoryStorage {
  std::filesystem::path git_dir;
  std::filesystem::path common_dir;
  std::vector<std::filesystem::path> stores;  // STORAGE_PATHS' places, in order
};

// Reads the answer from `lines` (exactly 2 + STORAGE_PATHS.size(), each an absolute path);
// nothing when they are not that.
std::optional<RepositoryStorage> parse_storage(const std::vector<std::string_view>& lines);

// `path` with every symbolic link resolved as the kernel follows it; a path whose end does
// not exist yet resolves through the part that does. Nothing when a link on the way cannot be
// followed (dangling, a loop, a folder that cannot be searched): it could lead anywhere once
// its target appears.
std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path);

// Whether all of the repository's storage lies inside `root` (a real path): its two folders,
// each store, every link below the refs folders and at the object store's top, its pack and
// info folders, and every alternate object store. Alternates are Git's answer: where the
// alternates file holds anything, `git count-objects -v` in `folder` names them all, those
// of alternates included. Errors: the runner's texts for that call.
Result<bool> storage_lies_inside(const std::string& folder, const RepositoryStorage& storage,
                                 const std::filesystem::path& root);

// A path as Git prints it with quote_c_style: as it stands, or between double quotes with
// backslash escapes (\" \\ \a \b \t \n \v \f \r and three octal digits). Nothing when the
// quoting is malformed.
std::optional<std::string> c_unquoted(std::string_view text);

}  // namespace tolvane::git

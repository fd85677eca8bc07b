// Walking a folder tree: openat-based, depth-limited, never following a symbolic link,
// entries in directory order (no sorting). Holds one open descriptor per level.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "lib/result.h"

namespace tolvane::platform {

enum class TreeEntryKind { file, directory, link, other };

struct TreeEntry {
  std::string_view path;  // relative to the root, "/"-separated, the names' raw bytes
  std::string_view name;  // the last segment of `path`
  int depth;              // 1 for the root's own children
  TreeEntryKind kind;         // of the entry itself (a link is reported, never followed)
};

enum class TreeStep {
  go_on,
  prune,  // do not enter this folder
  stop,   // end the whole walk
};

// Calls `visit` for every entry at most `max_depth` levels below `root`; folders at
// `max_depth` are reported but not entered. An entry or folder that cannot be read is
// reported to `unreadable` (its relative path) and the walk goes on. Fails only when `root`
// itself cannot be opened as a folder, with the system's text.
Status walk_folder_tree(const std::filesystem::path& root, int max_depth,
                 const std::function<TreeStep(const TreeEntry&)>& visit,
                 const std::function<void(std::string_view path)>& unreadable);

}  // namespace tolvane::platform

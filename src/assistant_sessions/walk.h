// A depth-limited walk of a folder tree that never follows a symbolic link below its root
// and reports an unreadable folder as one error item instead of ending the walk.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane::assistant_sessions {

enum class WalkKind { folder, regular_file, other, error };

// One item of the walk. Valid only during the visit.
struct WalkEntry {
  WalkKind kind;
  int depth;               // the root is 0, its direct children 1
  std::string_view name;   // empty for the root and for errors
  const std::string* parent = nullptr;  // the folder holding the entry (null for the root)
  int parent_fd = -1;

  std::string path() const;
  // The entry's own metadata (a link is not followed); false when it cannot be read.
  bool metadata(struct stat& out) const;
};

// go_on: carry on (into a folder too); skip: carry on, but not into this folder; stop: end the walk.
enum class WalkStep { go_on, skip, stop };

// Visits the root (following it when it is a link), then every entry down to `max_depth`,
// depth first, each folder's entries in the order the system lists them. Opened folders
// stay open only while their entries are visited (at most max_depth + 1 at a time).
void walk_tree(const std::filesystem::path& root, int max_depth,
               const std::function<WalkStep(const WalkEntry&)>& visit);

}  // namespace tolvane::assistant_sessions

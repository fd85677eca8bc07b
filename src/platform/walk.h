// Folder listings and the parallel recursive walk of the project scans (scanner, project
// type, icon search). Folders are opened relative to their parent (openat, O_NOFOLLOW), so
// a walk never follows a symbolic link below its root, never builds a path the system would
// call too long, and holds a bounded number of descriptors however deep the tree goes.
// Two other walkers stand beside it: platform/tree_walk.h, the single-threaded walk in
// directory order of the folder snapshot, and assistant_sessions/walk.h, the walk of the
// assistants' history folders, which reports an unreadable folder as an item of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "platform/fd.h"

namespace tolvane::platform {

// An entry's own type; a symbolic link is never resolved.
enum class EntryType : std::uint8_t { directory, regular, symlink, other };

// One folder's entries (without "." and ".."), read whole, in the order the system lists them.
class DirListing {
 public:
  struct Item {
    std::uint32_t offset;
    std::uint32_t length;
    EntryType type;
  };

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::string_view name(std::size_t i) const {
    return std::string_view(names_).substr(items_[i].offset, items_[i].length);
  }
  // A NUL-terminated copy of the name lives in the listing, for openat.
  const char* c_name(std::size_t i) const { return names_.data() + items_[i].offset; }
  EntryType type(std::size_t i) const { return items_[i].type; }

  // Reorders the entries by the bytes of their names.
  void sort_by_name();
  void clear() {
    names_.clear();
    items_.clear();
  }

 private:
  friend Status list_directory(int dir_fd, DirListing& out);
  std::string names_;
  std::vector<Item> items_;
};

// Opens a folder for listing and for openat; symbolic links are followed.
Result<UniqueFd> open_directory(const std::filesystem::path& path);
// Opens the folder `name` inside the open folder `dir_fd`; a symbolic link is refused.
Result<UniqueFd> open_directory_at(int dir_fd, const char* name);

// Lists the folder open as `dir_fd` from its current position (a freshly opened
// descriptor lists everything). Entry types the system leaves open are asked with
// fstatat without following links; entries that cannot be asked are left out.
Status list_directory(int dir_fd, DirListing& out);

// A folder met by a walk. The chain of parents leads back to the root (depth 0, no name).
struct WalkNode {
  std::shared_ptr<const WalkNode> parent;
  std::string name;          // the folder's own name, as stored on disk
  std::uint32_t index = 0;   // its place in its parent's listing
  std::uint32_t depth = 0;
};

// Where an entry stands in the walk: its folder and its place in that folder's listing.
// Positions order as a single-threaded walk would meet them: folders depth-first, each
// folder's entries in listing order, a subfolder's contents right after the subfolder.
struct WalkPosition {
  std::shared_ptr<const WalkNode> dir;
  std::uint32_t index = 0;
};
bool walk_order_less(const WalkPosition& a, const WalkPosition& b);

// The path of `name` inside `dir`, relative to the root, components joined by "/" (raw bytes).
std::string relative_path(const WalkNode& dir, std::string_view name);

// One non-folder entry, handed to the visitor. `dir_fd` is the open folder holding it,
// valid during the call only (for openat-style reads).
struct WalkEntry {
  int dir_fd;
  std::string_view name;
  const char* c_name;
  EntryType type;
  std::uint32_t depth;  // 1 for an entry directly in the root
  const std::shared_ptr<const WalkNode>& dir;
  std::uint32_t index;
  WalkPosition position() const { return {dir, index}; }
};

struct WalkOptions {
  // Entries deeper than this are not visited and folders at this depth are not entered;
  // 0 means no limit.
  std::uint32_t max_depth = 0;
  // Threads that walk at once at most (the caller's among them; helpers are shared by
  // all running walks, so fewer may come); the result of a walk does not depend on it,
  // the order of the visitor's calls does.
  unsigned threads = 1;
  // Whether to enter the folder `name` found at `depth` (>= 1). Folders are never visited.
  std::function<bool(std::string_view name, std::uint32_t depth)> enter;
  // Called for every entry that is not a folder, from up to `threads` threads at once;
  // `worker` is in [0, threads) and no two calls with the same `worker` overlap.
  std::function<void(unsigned worker, const WalkEntry& entry)> visit;
  // When set and it becomes true, the walk stops early.
  const std::atomic<bool>* cancel = nullptr;
};

// Walks everything below the open folder `root_fd` (which stays the caller's). Folders
// that cannot be opened or listed are passed over silently.
void walk_tree(int root_fd, const WalkOptions& options);

// The number of threads a walk should use: the cores, at most eight.
unsigned walk_threads();

}  // namespace tolvane::platform

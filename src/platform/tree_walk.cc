/*
 * Walks a folder tree recursively through openat, holding one open directory stream per level
 * being read. Each entry is reported to a visitor before the walk decides whether to descend into
 * it. Walker keeps a single path buffer that each level extends with the entry's name and cuts
 * back to its own length. The TreeEntry views therefore hold only during the visit call. Kinds
 * come from d_type, with a fallback to fstatat that does not follow links.
 */
#include "platform/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace tolvane::platform {

namespace {

TreeEntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return TreeEntryKind::file;
  if (S_ISDIR(mode)) return TreeEntryKind::directory;
  if (S_ISLNK(mode)) return TreeEntryKind::link;
  return TreeEntryKind::other;
}

struct Walker {
  int max_depth;
  const std::function<TreeStep(const TreeEntry&)>& visit;
  const std::function<void(std::string_view)>& unreadable;
  std::string path;  // the relative path of the folder being read, grown and shrunk in place
  // Set by TreeStep::stop, so every level on the recursion stack quits its loop.
  bool stopped = false;

  // Reads the folder open at `fd` (taken over and closed), whose entries are at `depth`.
  void read_folder(int fd, int depth) {
    // On success the DIR owns `fd`, and closedir closes it; on failure the fd is closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      unreadable(path);
      return;
    }
    const std::size_t base = path.size();
    while (!stopped) {
      // readdir returns null both at the end and on error, and only errno tells them apart.
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (!entry) {
        // At this point `path` still holds the last entry's name, so it is cut to the folder's own
        // path.
        if (errno != 0) unreadable(std::string_view(path).substr(0, base));
        break;
      }
      std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      // Example: with base "one" and name "two" the path becomes "one/two". At the root, base is 0
      // and no slash is added.
      path.resize(base);
      if (base > 0) path.push_back('/');
      path.append(name);

      TreeEntryKind kind;
      switch (entry->d_type) {
        case DT_REG: kind = TreeEntryKind::file; break;
        case DT_DIR: kind = TreeEntryKind::directory; break;
        case DT_LNK: kind = TreeEntryKind::link; break;
        case DT_UNKNOWN: {
          struct stat st {};
          // The lookup is relative to this folder's descriptor and does not follow links, so a
          // link is reported as a link.
          if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            unreadable(path);
            continue;
          }
          kind = kind_of_mode(st.st_mode);
          break;
        }
        default: kind = TreeEntryKind::other; break;
      }

      TreeStep step = visit(TreeEntry{path, std::string_view(path).substr(path.size() - name.size()), depth, kind});
      if (step == TreeStep::stop) {
        stopped = true;
        break;
      }
      // A link never passes this test, so it is never entered. Folders at max_depth are reported
      // but not read.
      if (kind != TreeEntryKind::directory || step == TreeStep::prune || depth >= max_depth) continue;
      // O_NOFOLLOW refuses a name that has become a link since it was listed.
      int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (child < 0) {
        unreadable(path);
        continue;
      }
      read_folder(child, depth + 1);
    }
    // Restores the caller's path length before its loop continues.
    path.resize(base);
    ::closedir(dir);
  }
};

}  // namespace

Status walk_folder_tree(const std::filesystem::path& root, int max_depth,
                 const std::function<TreeStep(const TreeEntry&)>& visit,
                 const std::function<void(std::string_view path)>& unreadable) {
  // The root itself may be reached through a link; only entries below it are opened without
  // following.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(system_error_text(errno));
  // With max_depth below 1 nothing is visited, but a missing root still fails.
  if (max_depth < 1) {
    ::close(fd);
    return {};
  }
  Walker walker{max_depth, visit, unreadable, {}};
  walker.path.reserve(256);
  walker.read_folder(fd, 1);
  return {};
}

}  // namespace tolvane::platform

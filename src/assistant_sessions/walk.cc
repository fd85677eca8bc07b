#include "assistant_sessions/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tolvane::assistant_sessions {

namespace {

struct Folder {
  DIR* dir;
  std::string path;
  int depth;
};

WalkKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return WalkKind::folder;
  if (S_ISREG(mode)) return WalkKind::regular_file;
  return WalkKind::other;
}

// Opens a folder for listing; `at` and `name` as for openat. Links are refused unless
// `follow` (only the root is followed).
DIR* open_folder(int at, const char* name, bool follow) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
  if (!follow) flags |= O_NOFOLLOW;
  int fd = ::openat(at, name, flags);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (!dir) ::close(fd);
  return dir;
}

}  // namespace

std::string WalkEntry::path() const {
  if (!parent) return {};
  std::string out;
  out.reserve(parent->size() + 1 + name.size());
  out += *parent;
  if (!out.ends_with('/')) out += '/';
  out += name;
  return out;
}

bool WalkEntry::metadata(struct stat& out) const {
  if (parent_fd < 0 || name.empty()) return false;
  std::string owned(name);
  return ::fstatat(parent_fd, owned.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0;
}

void walk_tree(const std::filesystem::path& root, int max_depth,
               const std::function<WalkStep(const WalkEntry&)>& visit) {
  std::vector<Folder> stack;
  auto close_all = [&] {
    for (Folder& f : stack) ::closedir(f.dir);
    stack.clear();
  };

  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    visit(WalkEntry{WalkKind::error, 0, {}, nullptr, -1});
    return;
  }
  if (visit(WalkEntry{kind_of(st.st_mode), 0, {}, nullptr, -1}) == WalkStep::stop) return;
  if (!S_ISDIR(st.st_mode) || max_depth < 1) return;
  DIR* top = open_folder(AT_FDCWD, root.c_str(), /*follow=*/true);
  if (!top) {
    visit(WalkEntry{WalkKind::error, 0, {}, nullptr, -1});
    return;
  }
  stack.push_back(Folder{top, root.string(), 0});

  while (!stack.empty()) {
    Folder& folder = stack.back();
    errno = 0;
    const dirent* d = ::readdir(folder.dir);
    if (!d) {
      const bool failed = errno != 0;
      ::closedir(folder.dir);
      stack.pop_back();
      if (failed && visit(WalkEntry{WalkKind::error, 0, {}, nullptr, -1}) == WalkStep::stop) break;
      continue;
    }
    std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;

    const int depth = folder.depth + 1;
    const int fd = ::dirfd(folder.dir);
    WalkEntry entry{WalkKind::other, depth, name, &folder.path, fd};
    switch (d->d_type) {
      case DT_DIR:
        entry.kind = WalkKind::folder;
        break;
      case DT_REG:
        entry.kind = WalkKind::regular_file;
        break;
      case DT_UNKNOWN: {
        // Some file systems do not fill in the type; ask for it.
        struct stat es {};
        entry.kind = entry.metadata(es) ? kind_of(es.st_mode) : WalkKind::error;
        break;
      }
      default:
        entry.kind = WalkKind::other;  // links, devices, FIFOs, sockets
    }
    const WalkStep step = visit(entry);
    if (step == WalkStep::stop) break;
    if (step == WalkStep::skip || entry.kind != WalkKind::folder || depth >= max_depth) continue;

    std::string child_path = entry.path();
    DIR* child = open_folder(fd, d->d_name, /*follow=*/false);
    if (!child) {
      if (visit(WalkEntry{WalkKind::error, depth, {}, nullptr, -1}) == WalkStep::stop) break;
      continue;
    }
    // `folder` may move when the stack grows; nothing below uses it again.
    stack.push_back(Folder{child, std::move(child_path), depth});
  }
  close_all();
}

}  // namespace tolvane::assistant_sessions

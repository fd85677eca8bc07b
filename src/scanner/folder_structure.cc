/*
 * Lists an open project folder two levels deep for the scan. listed opens a fresh descriptor on a
 * folder, reads every entry and sorts them by name. collect_folder_structure lists the top, adds
 * each entry, and lists each kept subfolder into one reused DirListing. The add lambda keeps a
 * running lower-bound byte estimate and reports when collecting may stop.
 */
#include "scanner/folder_structure.h"

#include <fcntl.h>

#include "platform/files.h"
#include "platform/walk.h"
#include "scanner/payload_cap.h"
#include "scanner/todo_scan.h"

namespace tolvane::scanner {

namespace {

// A lower bound of one entry's compact JSON besides its path: {"depth":1,"kind":"dir","path":""}.
constexpr std::size_t kEntryOverhead = 34;

bool listed(int dir_fd, platform::DirListing& out) {
  // Opening "." gives a readable descriptor even when dir_fd was opened with O_PATH, as the scan's
  // root is, and the listing starts at the first entry.
  platform::UniqueFd fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || !platform::list_directory(fd.get(), out)) return false;
  out.sort_by_name();
  return true;
}

}  // namespace

std::vector<FolderEntry> collect_folder_structure(int root_fd) {
  std::vector<FolderEntry> entries;
  std::size_t bytes = 0;
  auto add = [&](std::string path, bool is_dir, std::uint32_t depth) {
    bytes += path.size() + kEntryOverhead;
    entries.push_back(FolderEntry{std::move(path), is_dir, depth});
    // E.g. 600 names of 154 bytes add 188 each: at entry 164 the bytes pass 30,720 but the count
    // is not above 200, so collecting stops at entry 201 and the cap then keeps the first 200.
    return entries.size() > FOLDER_STRUCTURE_KEEP && bytes > PAYLOAD_BUDGET;
  };

  platform::DirListing top;
  if (!listed(root_fd, top)) return entries;
  platform::DirListing below;
  for (std::size_t i = 0; i < top.size(); ++i) {
    const bool is_dir = top.type(i) == platform::EntryType::directory;
    std::string name = platform::lossy_utf8(top.name(i));
    if (is_dir && is_skipped_dir_name(name)) continue;
    if (add(name, is_dir, 1)) return entries;
    if (!is_dir) continue;
    // Opened by the raw name, not the lossy text, so a name that is not valid UTF-8 can still be
    // entered.
    auto fd = platform::open_directory_at(root_fd, top.c_name(i));
    below.clear();
    // A subfolder that cannot be opened or listed stays in the list itself, just without children.
    if (!fd || !listed(fd->get(), below)) continue;
    for (std::size_t k = 0; k < below.size(); ++k) {
      const bool child_is_dir = below.type(k) == platform::EntryType::directory;
      std::string child = platform::lossy_utf8(below.name(k));
      if (child_is_dir && is_skipped_dir_name(child)) continue;
      if (add(name + "/" + child, child_is_dir, 2)) return entries;
    }
  }
  return entries;
}

}  // namespace tolvane::scanner

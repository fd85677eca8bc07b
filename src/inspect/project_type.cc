/*
 * Proposes "code" or "content" from one listing of a folder's top level, judging only by names and
 * entry types.
 */
#include "inspect/project_type.h"

#include <algorithm>

#include "lib/ascii.h"
#include "platform/files.h"
#include "platform/walk.h"

namespace tolvane::inspect {

namespace {

template <typename List>
bool listed(const List& list, std::string_view value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Marker and build file names must match exactly, but project and solution files match by an
// extension in any case, so App.SLN counts.
bool is_marker(std::string_view name) {
  if (listed(CODE_MARKER_FILES, name) || listed(BUILD_FILE_NAMES, name)) return true;
  std::string extension = lower_extension(name);
  return !extension.empty() && listed(BUILD_FILE_EXTENSIONS, extension);
}

bool is_content_file(std::string_view name) {
  std::string extension = lower_extension(name);
  return !extension.empty() && listed(CONTENT_EXTENSIONS, extension);
}

}  // namespace

bool dir_is_code_indicator(std::string_view name) {
  return name.ends_with(".xcodeproj") || name.ends_with(".xcworkspace");
}

std::string detect_project_type(const std::string& path) {
  if (path.empty()) return "code";
  auto fd = platform::open_directory(path);  // fails for anything but a folder
  platform::DirListing listing;
  if (!fd || !platform::list_directory(fd->get(), listing)) return "code";
  bool any_file = false;
  bool all_content = true;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    std::string name = platform::lossy_utf8(listing.name(i));
    // Hidden names are skipped before the folder check, so a hidden marker file or a hidden code
    // folder changes nothing.
    if (name.starts_with('.')) continue;
    if (listing.type(i) == platform::EntryType::directory) {
      // Other folders and their contents never count toward either answer.
      if (dir_is_code_indicator(name)) return "code";
      continue;
    }
    if (is_marker(name)) return "code";
    any_file = true;
    if (!is_content_file(name)) all_content = false;
  }
  // With no visible file, as in an empty folder or one holding only folders, the answer is code.
  return any_file && all_content ? "content" : "code";
}

}  // namespace tolvane::inspect

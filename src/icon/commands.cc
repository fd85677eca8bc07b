/*
 * Adapts icon reading and scanning to the command handler's signature: each command takes the
 * "path" argument and returns JSON. A path that is not an existing folder gives null or an empty
 * report, not an error.
 */
#include "icon/commands.h"

#include <sys/stat.h>

#include "icon/icon_search.h"

namespace tolvane::icon {

namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<Json> read_icon_file(const Args& args, App&) { return to_json(read_as_data_url(args.text("path"))); }

Result<Json> find_project_icon(const Args& args, App&) {
  const std::string& path = args.text("path");
  if (!is_folder(path)) return Json(nullptr);
  return to_json(scan_for_icon(path).icon);
}

Result<Json> scan_project_icon(const Args& args, App&) {
  const std::string& path = args.text("path");
  if (!is_folder(path)) return to_json(IconScanReport{});
  return to_json(scan_for_icon(path));
}

}  // namespace tolvane::icon

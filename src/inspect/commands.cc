/*
 * Two inspect commands: one proposes the project type of the "path" argument, and the other turns
 * a full path into the real path of its folder or fails with one sentence.
 */
#include "inspect/commands.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "inspect/project_type.h"

namespace tolvane::inspect {

Result<Json> detect_project_type(const Args& args, App&) { return Json(detect_project_type(args.text("path"))); }

Result<Json> resolve_project_folder(const Args& args, App&) {
  namespace fs = std::filesystem;
  const std::string path = args.text("path");
  if (path.empty() || path.front() != '/') return fail("Enter the folder's full path, starting with \"/\".");
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  // A path that passes through a file fails with not_a_directory, so it is reported the same way
  // as a missing one.
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    return fail(fmt::format("There is no folder at {}.", path));
  }
  if (ec) return fail(fmt::format("The folder {} cannot be read: {}.", path, ec.message()));
  // The check runs on the resolved path, so a link to a folder is accepted and the folder's own
  // path is returned.
  if (!fs::is_directory(real, ec)) return fail(fmt::format("The path {} names a file, not a folder.", path));
  return Json(real.string());
}

}  // namespace tolvane::inspect

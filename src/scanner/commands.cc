/*
 * Runs the project scan on the "path" argument with the app's runtime and returns the record as
 * JSON, or the scan's error.
 */
#include "scanner/commands.h"

#include "scanner/project_scan.h"

namespace tolvane::scanner {

Result<Json> scan_project(const Args& args, App& app) {
  auto scan = scan_project(args.text("path"), app.runtime);
  if (!scan) return std::move(scan).take_error();
  return to_json(*scan);
}

}  // namespace tolvane::scanner

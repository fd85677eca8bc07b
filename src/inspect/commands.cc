#include "inspect/commands.h"

#include "inspect/project_type.h"

namespace tolvane::inspect {

Result<Json> detect_project_type(const Args& args, App&) { return Json(detect_project_type(args.text("path"))); }

}  // namespace tolvane::inspect

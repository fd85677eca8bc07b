#include "scanner/commands.h"

namespace tolvane::scanner {

Result<Json> scan_project(const Args&, App&) { return fail("This command is not available in this build yet."); }

}  // namespace tolvane::scanner

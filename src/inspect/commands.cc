#include "inspect/commands.h"

namespace tolvane::inspect {

Result<Json> detect_project_type(const Args&, App&) { return fail("This command is not available in this build yet."); }

}  // namespace tolvane::inspect

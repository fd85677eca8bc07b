#include "activity/commands.h"

namespace tolvane::activity {

Result<Json> get_project_snapshot(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> read_change_context(const Args&, App&) { return fail("This command is not available in this build yet."); }

}  // namespace tolvane::activity

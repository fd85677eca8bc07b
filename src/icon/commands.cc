#include "icon/commands.h"

namespace tolvane::icon {

Result<Json> read_icon_file(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> find_project_icon(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> scan_project_icon(const Args&, App&) { return fail("This command is not available in this build yet."); }

}  // namespace tolvane::icon

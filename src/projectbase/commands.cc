#include "projectbase/commands.h"

namespace tolvane::projectbase {

Result<Json> has_projectbase(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> read_projectbase(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> write_projectbase(const Args&, App&) { return fail("This command is not available in this build yet."); }

}  // namespace tolvane::projectbase

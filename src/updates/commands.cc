#include "updates/commands.h"

namespace tolvane::updates {

Result<Json> check_updates(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> install_update(const Args&, App&) { return fail("This command is not available in this build yet."); }

}  // namespace tolvane::updates

#include "data/commands.h"

namespace tolvane::data {

Result<Json> data_status(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> backup_data(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> export_data(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> stage_restore(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> cancel_restore(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> restart_app(const Args&, App&) { return fail("This command is not available in this build yet."); }

}  // namespace tolvane::data

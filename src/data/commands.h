// The native commands of the data module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::data {

Result<Json> data_status(const Args& args, App& app);
Result<Json> backup_data(const Args& args, App& app);
Result<Json> export_data(const Args& args, App& app);
Result<Json> stage_restore(const Args& args, App& app);
Result<Json> cancel_restore(const Args& args, App& app);
Result<Json> restart_app(const Args& args, App& app);

}  // namespace tolvane::data

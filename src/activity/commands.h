// The native commands of the activity module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::activity {

Result<Json> get_project_snapshot(const Args& args, App& app);
Result<Json> read_change_context(const Args& args, App& app);

}  // namespace tolvane::activity

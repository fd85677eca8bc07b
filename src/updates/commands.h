// The native commands of the updates module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::updates {

Result<Json> check_updates(const Args& args, App& app);
Result<Json> install_update(const Args& args, App& app);

}  // namespace tolvane::updates

// The native commands of the projectbase module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::projectbase {

Result<Json> has_projectbase(const Args& args, App& app);
Result<Json> read_projectbase(const Args& args, App& app);
Result<Json> write_projectbase(const Args& args, App& app);

}  // namespace tolvane::projectbase

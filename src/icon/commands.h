// The native commands of the icon module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::icon {

Result<Json> read_icon_file(const Args& args, App& app);
Result<Json> find_project_icon(const Args& args, App& app);
Result<Json> scan_project_icon(const Args& args, App& app);

}  // namespace tolvane::icon

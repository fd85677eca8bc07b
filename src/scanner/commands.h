// The native commands of the scanner module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::scanner {

Result<Json> scan_project(const Args& args, App& app);

}  // namespace tolvane::scanner

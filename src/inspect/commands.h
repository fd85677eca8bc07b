// The native commands of the inspect module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::inspect {

Result<Json> detect_project_type(const Args& args, App& app);

}  // namespace tolvane::inspect

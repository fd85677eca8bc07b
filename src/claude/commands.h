// The native commands of the claude module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::claude {

Result<Json> test_api_key(const Args& args, App& app);
Result<Json> call_claude(const Args& args, App& app);

}  // namespace tolvane::claude

// The native commands of the assistant_sessions module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::assistant_sessions {

Result<Json> get_assistant_activity(const Args& args, App& app);

}  // namespace tolvane::assistant_sessions

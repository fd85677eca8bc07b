// The native commands of the privacy module, as the command handler calls them.
#pragma once

#include "lib/command.h"
#include "privacy/privacy.h"

namespace tolvane::privacy {

Result<Json> get_privacy(const Args& args, App& app);
Result<Json> set_privacy(const Args& args, App& app);

}  // namespace tolvane::privacy

// The native commands of the git module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::git {

Result<Json> get_git_status(const Args& args, App& app);
Result<Json> refresh_git_status(const Args& args, App& app);
Result<Json> get_git_remote_url(const Args& args, App& app);

}  // namespace tolvane::git

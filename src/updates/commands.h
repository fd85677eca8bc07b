// The native commands of the updates module, as the command handler calls them.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/command.h"

namespace tolvane::updates {

// {configuredOnly?} -> {configured, version, notes}. With configuredOnly true the endpoint is
// not asked: the answer says only whether this build has one (the page's settings use it,
// without any traffic, to offer or not the check when the app opens).
Result<Json> check_updates(const Args& args, App& app);
Result<Json> install_update(const Args& args, App& app);

// install_update with the executable to replace given: the running program's file for
// the command, a file of their own for tests.
Result<Json> install_update_into(std::string_view version, App& app,
                                 const Result<std::filesystem::path>& executable);

}  // namespace tolvane::updates

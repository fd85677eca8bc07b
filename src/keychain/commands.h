// The native commands of the keychain module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::keychain {

Result<Json> set_api_key(const Args& args, App& app);
Result<Json> has_api_key(const Args& args, App& app);
Result<Json> delete_api_key(const Args& args, App& app);

}  // namespace tolvane::keychain

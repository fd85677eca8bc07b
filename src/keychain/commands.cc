#include "keychain/commands.h"

namespace tolvane::keychain {

Result<Json> set_api_key(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> has_api_key(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> delete_api_key(const Args&, App&) { return fail("This command is not available in this build yet."); }

}  // namespace tolvane::keychain

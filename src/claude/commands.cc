#include "claude/commands.h"

namespace tolvane::claude {

Result<Json> test_api_key(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> call_claude(const Args&, App&) { return fail("This command is not available in this build yet."); }

}  // namespace tolvane::claude

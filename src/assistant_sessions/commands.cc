#include "assistant_sessions/commands.h"

namespace tolvane::assistant_sessions {

Result<Json> get_assistant_activity(const Args&, App&) { return fail("This command is not available in this build yet."); }

}  // namespace tolvane::assistant_sessions

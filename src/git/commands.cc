#include "git/commands.h"

namespace tolvane::git {

Result<Json> get_git_status(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> refresh_git_status(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> get_git_remote_url(const Args&, App&) { return fail("This command is not available in this build yet."); }

Result<Json> list_recent_files(const Args&, App&) { return fail("This command is not available in this build yet."); }

}  // namespace tolvane::git

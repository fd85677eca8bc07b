// The native commands of the activity module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::activity {

Result<Json> get_project_snapshot(const Args& args, App& app);
Result<Json> read_change_context(const Args& args, App& app);
// The snapshot's first files (8 unless `limit` says, at most 100): path, whether Git lists
// it as changed, and its modification time in milliseconds as text (null when unknown).
Result<Json> list_recent_files(const Args& args, App& app);

}  // namespace tolvane::activity

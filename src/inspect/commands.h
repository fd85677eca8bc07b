// The native commands of the inspect module, as the command handler calls them.
#pragma once

#include "lib/command.h"

namespace tolvane::inspect {

Result<Json> detect_project_type(const Args& args, App& app);
// {path} -> the folder's real path: symbolic links, "." and ".." resolved, so that two ways
// of writing one folder compare equal. Fails with one sentence when the path is not a full
// path, names nothing, or names something other than a folder.
Result<Json> resolve_project_folder(const Args& args, App& app);

}  // namespace tolvane::inspect

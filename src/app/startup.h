// Process entry: builds the application, picks a host, runs the setup step
// (lock, start-up preparation) before anything is served, and runs the event loop.
#pragma once

#include <filesystem>
#include <functional>

#include "lib/app.h"
#include "lib/result.h"

namespace tolvane {

// `tolvane` opens the desktop window; `tolvane --serve [--port N]` starts the browser host.
// Returns the process exit status.
int run(int argc, char** argv);

// The per-user configuration folder: $XDG_CONFIG_HOME/<bundle id> when XDG_CONFIG_HOME is
// an absolute path, else $HOME/.config/<bundle id>.
Result<std::filesystem::path> resolve_config_dir(std::string_view bundle_identifier);

}  // namespace tolvane

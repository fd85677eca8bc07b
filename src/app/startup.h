// Process entry: builds the application, picks one of the hosts it is handed, runs the
// setup step (lock, start-up preparation) before anything is served, and runs the event loop.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "app/invoke.h"
#include "lib/app.h"
#include "lib/result.h"

namespace tolvane {

// Runs once on the host's main thread when its event loop is ready (after the window exists,
// before the page loads or any request is served). A failure ends the process.
using SetupStep = std::function<Status()>;

// What start-up needs of the hosts, handed in by main(): each host runs its event loop until
// the window closes or a signal arrives, and returns the exit status.
struct Hosts {
  // The loopback browser host; `port` as `--port` gave it, if at all.
  std::function<int(CommandHandler&, const SetupStep&, std::optional<int> port)> browser;
  // The desktop window; empty in a build without one.
  std::function<int(CommandHandler&, const SetupStep&)> desktop;
  // Whether the embedded front end has its entry page.
  std::function<bool()> has_front_end;
};

// `tolvane` opens the desktop window; `tolvane --serve [--port N]` starts the browser host.
// Returns the process exit status.
int run(int argc, char** argv, const Hosts& hosts);

// The per-user configuration folder: $XDG_CONFIG_HOME/<bundle id> when XDG_CONFIG_HOME is
// an absolute path, else $HOME/.config/<bundle id>.
Result<std::filesystem::path> resolve_config_dir(std::string_view bundle_identifier);

}  // namespace tolvane

// What each host offers the core: an event loop on the main thread, a page that reaches
// the command handler, and a setup step run once before anything is served.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/invoke.h"
#include "app/startup.h"

namespace tolvane::host {

struct BrowserOptions {
  // 0: any free port and a new token, nothing kept. A port: that one, kept from then on.
  // None: the kept port when it is free, else any free one for this start (and the next
  // start tries the kept one again). Except with 0, the token is the one kept beside the port.
  std::optional<int> port;
};

// The loopback HTTP host. Prints "http://127.0.0.1:PORT/#token=TOKEN" once ready, and
// when the port used last time was taken, a second line that says so.
// Returns the exit status when SIGINT or SIGTERM arrives.
int run_browser_host(CommandHandler& handler, const SetupStep& setup, const BrowserOptions& options);

// The GTK/WebKit window. Returns the exit status when the window closes or a signal arrives.
int run_desktop_host(CommandHandler& handler, const SetupStep& setup);

// Prints the setup failure's message, as it stands, on a line of standard error and returns
// the failure status.
int report_setup_failure(const std::string& message);

}  // namespace tolvane::host

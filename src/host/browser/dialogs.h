// File and message dialogs of the browser host, where no window can show them.
#pragma once

#include "lib/invoke.h"

namespace tolvane::host {

// Registers plugin:dialog|open, save and message.
void add_browser_dialogs(CommandHandler& handler);

}  // namespace tolvane::host

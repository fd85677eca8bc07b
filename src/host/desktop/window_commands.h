// The window command set ("plugin:window|..."): bringing the window to the front
// (unminimize, show, set_focus) and the cheap queries of its state, size and monitors.
#pragma once

#include "app/invoke.h"

typedef struct _GtkWindow GtkWindow;

namespace tolvane::host {

// Registers the commands on `handler`. `window` points at the window's pointer, which
// becomes null once the window is gone; the commands then fail with one sentence.
void register_window_commands(CommandHandler& handler, GtkWindow* const* window);

}  // namespace tolvane::host

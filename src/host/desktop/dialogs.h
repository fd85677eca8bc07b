// The dialog command set ("plugin:dialog|open", "save", "message"): GTK file choosers
// and message dialogs over the window. Each call replies when its dialog is answered;
// the main loop keeps running meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/invoke.h"

typedef struct _GtkWindow GtkWindow;

namespace tolvane::host {

// Registers the commands on `handler`; dialogs are modal to `*window` while it exists.
void register_dialog_commands(CommandHandler& handler, GtkWindow* const* window);

// The path a save dialog answers: `chosen` as it stands when its file name has an
// extension, else with "." and the first usable extension of `extensions` added.
std::string with_default_extension(std::string chosen, const std::vector<std::string>& extensions);

}  // namespace tolvane::host

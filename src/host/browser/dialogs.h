// File and message dialogs of the browser host. A page in a browser cannot show the
// desktop's dialogs, so each call answers from a queue: the file named by the environment
// variable TOLVANE_TEST_DIALOG_ANSWERS holds one JSON answer per line, taken in order, one
// per dialog call (end-to-end tests append to it as they go). The page has no way to set
// or reach that variable. Without it, or once the queue is used up, every dialog answers
// as cancelled: null for open and save, the cancel label (else the OK label) for a message.
#pragma once

#include "app/invoke.h"

namespace tolvane::host {

// Registers "plugin:dialog|open", "plugin:dialog|save" and "plugin:dialog|message".
// Answers: open → a path, a list of paths (with "multiple") or null; save → a path or
// null; message → the label of the pressed button (null in the queue: closed).
void add_browser_dialogs(CommandHandler& handler);

}  // namespace tolvane::host

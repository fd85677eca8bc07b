// Accelerator texts as the page writes them ("CommandOrControl+Shift+P") and as GTK
// and keybinder read them ("<Control><Shift>p").
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace tolvane::host {

// The GTK accelerator for `accelerator`: modifiers (CommandOrControl, Ctrl, Alt, Option,
// Shift, Super, ...; any letter case) and exactly one key, joined by "+". Keys are a single
// character or a key name (Space, Enter, Up, F5, PageDown, KeyA, Digit1, ...). Equivalent
// texts give the same result, so it also serves to compare shortcuts. Fails with one
// sentence naming the unknown part.
Result<std::string> to_gtk_accelerator(std::string_view accelerator);

}  // namespace tolvane::host

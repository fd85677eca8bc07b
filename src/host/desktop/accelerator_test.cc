/*
 * Table tests of to_gtk_accelerator: page texts paired with their expected GTK strings, and
 * invalid texts paired with the exact sentence each must fail with.
 */
#include "host/desktop/accelerator.h"

#include <gtest/gtest.h>

namespace tolvane::host {
namespace {

// The cases cover alias spellings, modifier order and letter case, single characters, web-style
// names such as KeyA and Digit7, and "+" both as a character and as Plus.
TEST(Accelerator, TranslatesThePageTextsToGtkAccelerators) {
  struct Case {
    const char* page;
    const char* gtk;
  } cases[] = {
      {"CommandOrControl+Shift+P", "<Control><Shift>p"},  // the default hotkey
      {"CommandOrControl+Alt+Space", "<Control><Alt>space"},
      {"CommandOrControl+Right", "<Control>Right"},
      {"Shift+Alt+CommandOrControl+K", "<Control><Alt><Shift>k"},  // order does not matter
      {"ctrl+shift+p", "<Control><Shift>p"},                     // nor letter case
      {"CmdOrCtrl+Option+Enter", "<Control><Alt>Return"},
      {"Super+Escape", "<Super>Escape"},
      {"Command+Tab", "<Super>Tab"},
      {"CommandOrControl+Backspace", "<Control>BackSpace"},
      {"CommandOrControl+ArrowUp", "<Control>Up"},
      {"CommandOrControl+F5", "<Control>F5"},
      {"F13", "F13"},
      {"CommandOrControl+PageDown", "<Control>Page_Down"},
      {"CommandOrControl+KeyA", "<Control>a"},
      {"CommandOrControl+Digit7", "<Control>7"},
      {"CommandOrControl+7", "<Control>7"},
      {"CommandOrControl+,", "<Control>comma"},
      {"CommandOrControl+/", "<Control>slash"},
      {"CommandOrControl++", "<Control>plus"},
      {"CommandOrControl+Plus", "<Control>plus"},
      {"Alt+Numpad3", "<Alt>KP_3"},
  };
  for (const Case& c : cases) {
    Result<std::string> gtk = to_gtk_accelerator(c.page);
    // ASSERT ends the whole test at the first text that fails and prints its error; EXPECT
    // compares the string and goes on to the next case.
    ASSERT_TRUE(gtk) << c.page << ": " << gtk.error();
    EXPECT_EQ(*gtk, c.gtk) << c.page;
  }
}

// Each text fails at a different check: empty input, a trailing empty part, a modifier used as the
// key, an unknown modifier, an extra key read as a modifier, unknown names, F beyond 24, and GTK
// syntax passed in.
TEST(Accelerator, RefusesWhatNoKeyboardCanPressWithOneSentence) {
  struct Case {
    const char* page;
    const char* error;
  } cases[] = {
      {"", "The shortcut is empty."},
      {"CommandOrControl+Shift+", "The shortcut \"CommandOrControl+Shift+\" has an empty part."},
      {"CommandOrControl+Shift", "The shortcut \"CommandOrControl+Shift\" has an unknown key \"Shift\"."},
      {"Hyper+P", "The shortcut \"Hyper+P\" has an unknown modifier \"Hyper\"."},
      {"CommandOrControl+P+Q", "The shortcut \"CommandOrControl+P+Q\" has an unknown modifier \"P\"."},
      {"CommandOrControl+NoSuchKey", "The shortcut \"CommandOrControl+NoSuchKey\" has an unknown key \"NoSuchKey\"."},
      {"CommandOrControl+F25", "The shortcut \"CommandOrControl+F25\" has an unknown key \"F25\"."},
      {"CommandOrControl+<Shift>p", "The shortcut \"CommandOrControl+<Shift>p\" has an unknown key \"<Shift>p\"."},
  };
  for (const Case& c : cases) {
    Result<std::string> gtk = to_gtk_accelerator(c.page);
    // The streamed message, and with it `*gtk`, is only evaluated when the assertion fails, which
    // is when the result holds a value.
    ASSERT_FALSE(gtk) << c.page << " gave " << *gtk;
    EXPECT_EQ(gtk.error(), c.error);
  }
}

}  // namespace
}  // namespace tolvane::host

#include "assistant_sessions/claude_folder.h"

#include <gtest/gtest.h>

namespace tolvane::assistant_sessions {
namespace {

TEST(ClaudeFolderName, ReplacesEveryCharacterButAsciiLettersAndDigits) {
  struct Case {
    const char* folder;
    const char* name;
  } cases[] = {
      {"/home/u/src/app", "-home-u-src-app"},
      {"/home/u/my_app.v2", "-home-u-my-app-v2"},
      {"/home/u/.config/tool", "-home-u--config-tool"},  // runs are not folded into one
      {"/home/u/My Project (old)/", "-home-u-My-Project--old--"},
      {"/srv/a+b@c~d", "-srv-a-b-c-d"},
      {"/home/u/café", "-home-u-caf-"},           // one UTF-16 unit: one "-"
      {"/home/u/文档", "-home-u---"},
      {"/home/u/\xF0\x9F\x98\x80", "-home-u---"},  // 😀 is two UTF-16 units
      {"/home/u/\xE9t\xE9", "-home-u--t-"},        // bytes that are not UTF-8: one "-" each
      {"/home/u/\xC3", "-home-u--"},               // a sequence cut short
      {"C:\\Users\\u", "C--Users-u"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(claude_folder_name(c.folder), c.name) << c.folder;
  // Folders that differ only in characters outside the letters and digits share a name.
  EXPECT_EQ(claude_folder_name("/home/u/my-app"), claude_folder_name("/home/u/my_app"));
}

}  // namespace
}  // namespace tolvane::assistant_sessions

#include "assistant_sessions/redact.h"

#include <gtest/gtest.h>

#include "assistant_sessions/previews.h"

namespace tolvane::assistant_sessions {
namespace {

TEST(SafeText, MasksEachKindOfCredential) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      // Vendor keys: the prefix and at least 16 key characters.
      {"key sk-ant-api03-AbCdEf0123456789_xyz-Q done", "key [credential redacted] done"},
      {"OPENAI=sk-proj-abcdefghijklmnop", "OPENAI=[credential redacted]"},
      {"sk-abcdefghijklmnop", "[credential redacted]"},
      {"sk-abcdefghijklmno", "sk-abcdefghijklmno"},  // 15 characters: not a key
      {"SK-ABCDEFGHIJKLMNOP", "[credential redacted]"},
      // GitHub tokens.
      {"ghp_0123456789abcdefABCDEF", "[credential redacted]"},
      {"token gho_0123456789abcdef_x", "token [credential redacted]"},
      {"github_pat_11ABCDEFG0123456789_abcdef", "[credential redacted]"},
      {"ghp_short", "ghp_short"},
      // Bearer tokens keep the header name.
      {"Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123456789ABCD",
       "Authorization: [credential redacted]"},
      {"Authorization: bearer   abc.def_ghi-jk", "Authorization: [credential redacted]"},
      {"Authorization: Bearer abcdefghijk", "Authorization: Bearer abcdefghijk"},  // 11 characters
      // Key words with ":" or "=", up to white space, comma or semicolon.
      {"password=hunter2 next", "[credential redacted] next"},
      {"api_key: abc123, user=bob", "[credential redacted], user=bob"},
      {"APIKEY=x;rest", "[credential redacted];rest"},
      {"access-token = tok", "[credential redacted]"},
      {"accesstoken:tok", "[credential redacted]"},
      {"DB_PASSWORD=hunter2", "DB_[credential redacted]"},  // no word boundary: the letters before stay
      {"client_secret=abc", "client_[credential redacted]"},
      {"password reset link", "password reset link"},
      // Quoted keys and values.
      {R"({"password": "hunter2", "user": "bob"})", R"({"[credential redacted], "user": "bob"})"},
      {R"({'api_key': 'sk test value'})", R"({'[credential redacted]})"},
      {R"("secret":"two words")", R"("[credential redacted])"},
      {R"({\"password\": \"hunter2\"})", R"({\"[credential redacted]})"},
      {"", ""},
      {"nothing to hide here", "nothing to hide here"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_text(c.text), c.expected) << c.text;
}

TEST(SafeText, MasksBeforeCuttingSoNoHalfSecretRemains) {
  // A key that starts 10 characters before the cap: cutting first would leave
  // "sk-ant-api" and 0 key characters, too short to be recognised as a key.
  std::string text(5990, 'a');
  text += " sk-ant-api03-0123456789abcdefghij tail";
  std::string shown = safe_bounded(text, 6000);
  EXPECT_EQ(shown.find("sk-ant"), std::string::npos) << shown.substr(5980);
  EXPECT_EQ(shown.find("0123"), std::string::npos);
  EXPECT_TRUE(shown.ends_with("\n[Excerpt shortened]"));
}

}  // namespace
}  // namespace tolvane::assistant_sessions

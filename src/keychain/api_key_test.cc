#include "keychain/api_key.h"

#include <gtest/gtest.h>

namespace tolvane::keychain {
namespace {

TEST(ApiKeyText, TrimsUnicodeWhiteSpaceAndKeepsEverythingElse) {
  struct Case {
    std::string_view input;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"sk-ant-abc", "sk-ant-abc"},
      {"  sk-ant-abc \r\n", "sk-ant-abc"},
      {"\t\v\fsk-ant-abc\n\n", "sk-ant-abc"},
      {"\xC2\xA0sk-ant-abc\xC2\xA0", "sk-ant-abc"},        // no-break spaces from a web page
      {"\xE3\x80\x80sk-ant-abc\xE2\x80\xAF", "sk-ant-abc"},  // ideographic / narrow no-break space
      {"sk-ant a b", "sk-ant a b"},                          // inner spaces stay
      {"\xE2\x80\x8Bsk-ant-abc", "\xE2\x80\x8Bsk-ant-abc"},  // a zero-width space is not white space
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_whitespace(c.input), c.trimmed) << "input: " << c.input;
  }
}

TEST(ApiKeyText, AllowsPrintableAsciiOnly) {
  struct Case {
    std::string_view key;
    bool allowed;
  };
  const Case cases[] = {
      {"sk-ant-api03-AbC_123~!", true},
      {"key with space", true},
      {"sk-ant\r\nx-injected: 1", false},  // would end the header early
      {"sk-ant\tkey", false},
      {"sk-ant\x7f", false},
      {std::string_view("sk-ant\0key", 10), false},
      {"sk-ant-cl\xC3\xA9", false},  // é
      {"\xE2\x80\x8Bsk-ant", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_allowed_characters(c.key), c.allowed) << "key: " << c.key;
  }
}

}  // namespace
}  // namespace tolvane::keychain

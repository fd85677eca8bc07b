/*
 * Tests the nesting check with texts just under and over the limit, strings that hide brackets or
 * quotes, and unbalanced input. It then tests parse_json on a valid command, on text nested too
 * deep, and on malformed text, whose messages must start as the parser's own do once the prefix is
 * cut.
 */
#include "platform/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane::platform {
namespace {

// Opens depth levels and then closes them all: nested(2) is "[[]]". With {"a":[ as opener and ]}
// as closer, each step adds two levels, so 128 steps reach 256 and 129 reach 258.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// In the escaped-backslash case the string ends after two backslashes, so the 257 levels behind it
// count. In the unterminated case the scan stops at the open string, so the brackets inside it
// count for nothing.
TEST(JsonText, CountsOnlyTheNestingOutsideStrings) {
  struct Case {
    const char* name;
    std::string text;
    bool too_deep;
  } cases[] = {
      {"at the limit", nested(256), false},
      {"one past the limit", nested(257), true},
      {"objects count as arrays do", nested(128, R"({"a":[)", "]}") + "", false},
      {"objects and arrays together", nested(129, R"({"a":[)", "]}"), true},
      {"siblings do not add up", nested(200) + "," + nested(200), false},
      {"brackets inside a string", "[\"" + std::string(10'000, '[') + "\"]", false},
      {"an escaped quote does not end the string", "[\"\\\"" + std::string(300, '{') + "\"]", false},
      {"an escaped backslash before the closing quote", "[\"\\\\\"," + nested(257) + "]", true},
      {"an unterminated string", "[\"" + std::string(300, '['), false},
      {"unbalanced closers do not hide depth", "]]]]" + nested(257), true},
      {"100,000 deep", nested(100'000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nested_deeper_than(c.text), c.too_deep);
  }
  // A small explicit limit: three levels exceed a limit of two, two levels do not.
  EXPECT_TRUE(nested_deeper_than(nested(3), 2));
  EXPECT_FALSE(nested_deeper_than(nested(2), 2));
}

TEST(JsonText, ParsesOneValueOrSaysWhyNot) {
  auto value = parse_json(R"( {"cmd":"get_privacy","args":{"a":[1,"]"]}} )");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ((*value)["args"]["a"][1], "]");
  // Exactly 256 levels still parse, matching the boundary of the check.
  EXPECT_TRUE(parse_json(nested(256)).ok());

  auto deep = parse_json(nested(100'000));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "The JSON text is nested more than 256 levels deep.");

  // An empty text, an open object, a trailing comma, two values and a cut-off literal all fail in
  // the parser rather than in the depth check.
  for (std::string_view bad : {"", "{", "[1,]", "{} {}", "nul"}) {
    auto parsed = parse_json(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_TRUE(parsed.error().starts_with("parse error at line 1, column ")) << parsed.error();
  }
}

}  // namespace
}  // namespace tolvane::platform

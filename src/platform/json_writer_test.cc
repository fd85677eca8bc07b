#include "platform/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

namespace tolvane::platform {
namespace {

using Json = nlohmann::ordered_json;

std::string written_string(std::string_view text, JsonForms forms = JsonForms::page) {
  JsonBuffer out;
  append_json_string(out, text, forms);
  return std::string(out.begin(), out.end());
}

std::string written_real(double value, JsonForms forms = JsonForms::page) {
  JsonBuffer out;
  append_json_real(out, value, forms);
  return std::string(out.begin(), out.end());
}

// What the page received before rows were written directly: the JSON library's dump.
std::string library_dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonWriter, StringsMatchTheLibrarysDump) {
  const std::string cases[] = {
      "",
      "plain text",
      "quote \" backslash \\ slash /",
      std::string("\b\t\n\f\r\x01\x1f\x7f", 8),
      std::string("nul \0 inside", 12),
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",  // 2-, 3- and 4-byte characters
      "\x80",                                        // a lone continuation byte
      "\xC0\x80",                                    // an overlong NUL
      "\xC1\xBF",
      "\xE0\x80\x80",                                // overlong three-byte
      "\xE0\x9F\xBF",
      "\xED\xA0\x80",                                // a surrogate
      "\xED\x9F\xBF",                                // the last character before them
      "\xF0\x8F\xBF\xBF",                            // overlong four-byte
      "\xF4\x90\x80\x80",                            // above U+10FFFF
      "\xF4\x8F\xBF\xBF",                            // U+10FFFF itself
      "\xF5\x80\x80\x80",
      "\xFF\xFE",
      "ab\xE2\x82",                                  // cut at the end
      "\xE2\x82" "A",                                // cut before an ASCII letter
      "\xE2\xFF",
      "\xF0\x9F\x98",
      "\xF0\x9F" "\xC3\xA9",
      "\xC3" "\"",
      "x\xC3\xA9\x80y\n",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(written_string(text), library_dump(Json(text))) << testing::PrintToString(text);
    EXPECT_EQ(json_string_size(text), library_dump(Json(text)).size()) << testing::PrintToString(text);
  }
}

TEST(JsonWriter, RandomBytesMatchTheLibrarysDump) {
  // Bytes drawn mostly from the places where UTF-8 decoding decides something.
  const unsigned char alphabet[] = {0x00, 0x09, 0x0A, 0x1F, 0x20, '"', '\\', 'a', 0x7F, 0x80, 0x8F, 0x90,
                                    0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                    0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1), length(0, 12);
  for (int i = 0; i < 50'000; ++i) {
    std::string text(length(random), '\0');
    for (char& c : text) c = static_cast<char>(alphabet[pick(random)]);
    ASSERT_EQ(written_string(text), library_dump(Json(text))) << testing::PrintToString(text);
    ASSERT_EQ(json_string_size(text), library_dump(Json(text)).size()) << testing::PrintToString(text);
    // The forms differ only in \b and \f, which the alphabet leaves out (the export's own
    // test shows those).
    ASSERT_EQ(written_string(text, JsonForms::export_document), library_dump(Json(text))) << testing::PrintToString(text);
  }
}

TEST(JsonWriter, NumbersMatchTheLibrarysDump) {
  const double reals[] = {0.0, -0.0, 1.0, -1.5, 0.1, 1.0 / 3, 1e16, 1e15, 123456789012345678.0, 1e-5, 1e-4,
                          5e-324, 1.7976931348623157e308, 3.0e100, -2.5e-300};
  for (double value : reals) EXPECT_EQ(written_real(value), library_dump(Json(value))) << value;
  std::mt19937_64 random(7);
  for (int i = 0; i < 20'000; ++i) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(written_real(value), library_dump(Json(value))) << bits;
  }
  // The export's reals: the shortest text that reads back to the same value, still a real.
  for (int i = 0; i < 20'000; ++i) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = written_real(value, JsonForms::export_document);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    const auto digits = [](const std::string& number) {
      const std::string mantissa = number.substr(0, number.find('e'));
      std::string kept;
      for (char c : mantissa) if (c >= '0' && c <= '9') kept += c;
      kept.erase(0, std::min(kept.find_first_not_of('0'), kept.size()));
      while (!kept.empty() && kept.back() == '0') kept.pop_back();
      return kept.size();
    };
    ASSERT_LE(digits(text), digits(library_dump(Json(value)))) << text;
  }
  // Infinities (SQLite can hold them) read as null, as they always have.
  EXPECT_EQ(written_real(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(written_real(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(written_real(std::nan("")), "null");
  EXPECT_EQ(written_real(std::numeric_limits<double>::infinity(), JsonForms::export_document), "null");

  for (std::int64_t value : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{42}, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max()}) {
    JsonBuffer out;
    append_json_integer(out, value);
    EXPECT_EQ(std::string(out.begin(), out.end()), library_dump(Json(value)));
  }
}

}  // namespace
}  // namespace tolvane::platform

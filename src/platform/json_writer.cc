#include "platform/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace tolvane::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or, when it
// is ill-formed, minus the length of its maximal subpart (the lead byte and the
// continuation bytes that were still acceptable): that many bytes become one U+FFFD.
int utf8_sequence(const unsigned char* s, const unsigned char* end) {
  const unsigned char lead = s[0];
  int length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    if (s + k >= end) return -k;
    const unsigned char c = s[k];
    const bool fits = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!fits) return -k;
  }
  return length;
}

// Walks `text` as a JSON string's contents: `keep(begin, end)` gets each run of bytes that
// pass unchanged, `put(piece)` each escape or replacement character in between.
template <class Keep, class Put>
void escape_json_string(std::string_view text, JsonForms forms, Keep&& keep, Put&& put) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = s + text.size();
  const unsigned char* run = s;  // the start of bytes that pass unchanged
  while (s < end) {
    const unsigned char c = *s;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++s;
      continue;
    }
    if (c >= 0x80) {
      int n = utf8_sequence(s, end);
      if (n > 0) {
        s += n;
        continue;
      }
      keep(run, s);
      put(kReplacement);
      s += -n;
      run = s;
      continue;
    }
    keep(run, s);
    switch (c) {
      case '"': put("\\\""); break;
      case '\\': put("\\\\"); break;
      case '\t': put("\\t"); break;
      case '\n': put("\\n"); break;
      case '\r': put("\\r"); break;
      case '\b':
      case '\f':
        if (forms == JsonForms::page) {  // the export writes these two as \u00xx
          put(c == '\b' ? "\\b" : "\\f");
          break;
        }
        [[fallthrough]];
      default: {
        const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        put(std::string_view(escaped, 6));
      }
    }
    ++s;
    run = s;
  }
  keep(run, s);
}

}  // namespace

void append_json_string(JsonBuffer& out, std::string_view text, JsonForms forms) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  escape_json_string(
      text, forms, [&](const unsigned char* begin, const unsigned char* end) { out.insert(out.end(), begin, end); },
      [&](std::string_view piece) { append_raw(out, piece); });
  out.push_back('"');
}

std::size_t json_string_size(std::string_view text) {
  std::size_t size = 2;
  escape_json_string(
      text, JsonForms::page,
      [&](const unsigned char* begin, const unsigned char* end) { size += static_cast<std::size_t>(end - begin); },
      [&](std::string_view piece) { size += piece.size(); });
  return size;
}

void append_json_integer(JsonBuffer& out, std::int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.insert(out.end(), digits, end);
}

void append_json_real(JsonBuffer& out, double value, JsonForms forms) {
  if (!std::isfinite(value)) return append_raw(out, "null");
  char digits[64];
  char* end;
  if (forms == JsonForms::page) {
    // The JSON library's own round-trip formatting, so reals read as they always have.
    end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  } else {
    // Always the shortest, and a real still: "1.0", not "1".
    end = fmt::format_to_n(digits, sizeof digits - 2, "{}", value).out;
    if (std::find_if(digits, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
      *end++ = '.';
      *end++ = '0';
    }
  }
  out.insert(out.end(), digits, end);
}

}  // namespace tolvane::platform

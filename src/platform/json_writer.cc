#include "platform/json_writer.h"

#include <charconv>
#include <cmath>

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

}  // namespace

void append_json_string(JsonBuffer& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = s + text.size();
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const unsigned char* run = s;  // the start of bytes that pass unchanged
  auto flush = [&](const unsigned char* upto) { out.insert(out.end(), run, upto); };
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
      flush(s);
      append_raw(out, kReplacement);
      s += -n;
      run = s;
      continue;
    }
    flush(s);
    switch (c) {
      case '"': append_raw(out, "\\\""); break;
      case '\\': append_raw(out, "\\\\"); break;
      case '\b': append_raw(out, "\\b"); break;
      case '\t': append_raw(out, "\\t"); break;
      case '\n': append_raw(out, "\\n"); break;
      case '\f': append_raw(out, "\\f"); break;
      case '\r': append_raw(out, "\\r"); break;
      default: {
        const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.insert(out.end(), escaped, escaped + 6);
      }
    }
    ++s;
    run = s;
  }
  flush(s);
  out.push_back('"');
}

void append_json_integer(JsonBuffer& out, std::int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.insert(out.end(), digits, end);
}

void append_json_real(JsonBuffer& out, double value) {
  if (!std::isfinite(value)) return append_raw(out, "null");
  // The JSON library's own shortest round-trip formatting, so reals read as they always have.
  char digits[64];
  char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  out.insert(out.end(), digits, end);
}

}  // namespace tolvane::platform

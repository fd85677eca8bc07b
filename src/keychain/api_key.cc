#include "keychain/api_key.h"

#include <array>

namespace tolvane::keychain {

namespace {

// The UTF-8 encodings of the Unicode White_Space characters.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85",                                                    // next line
    "\xC2\xA0",                                                    // no-break space
    "\xE1\x9A\x80",                                                // ogham space mark
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",  // en quad … hair space
    "\xE2\x80\xA8", "\xE2\x80\xA9",                                // line and paragraph separators
    "\xE2\x80\xAF",                                                // narrow no-break space
    "\xE2\x81\x9F",                                                // medium mathematical space
    "\xE3\x80\x80",                                                // ideographic space
};

std::size_t leading_space(std::string_view text) {
  for (std::string_view space : kWhiteSpace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t trailing_space(std::string_view text) {
  for (std::string_view space : kWhiteSpace) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

bool has_allowed_characters(std::string_view key) {
  for (char c : key) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

}  // namespace tolvane::keychain

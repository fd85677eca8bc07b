#include "assistant_sessions/claude_folder.h"

namespace tolvane::assistant_sessions {

namespace {

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `i`, or 0 when there is none.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if (!is_continuation(static_cast<unsigned char>(text[i + k]))) return 0;
  }
  const auto second = static_cast<unsigned char>(text[i + 1]);
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
      (c == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return len;
}

}  // namespace

std::string claude_folder_name(std::string_view working_folder) {
  std::string out;
  out.reserve(working_folder.size());
  for (std::size_t i = 0; i < working_folder.size();) {
    const auto c = static_cast<unsigned char>(working_folder[i]);
    if (c < 0x80) {
      out += is_ascii_alnum(c) ? static_cast<char>(c) : '-';
      ++i;
      continue;
    }
    const std::size_t len = sequence_length(working_folder, i);
    if (len == 0) {
      out += '-';
      ++i;
      continue;
    }
    out.append(len == 4 ? 2 : 1, '-');  // four bytes: a surrogate pair in UTF-16
    i += len;
  }
  return out;
}

}  // namespace tolvane::assistant_sessions

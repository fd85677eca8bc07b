/*
 * Measures how deeply outside JSON text nests, in one flat pass over its bytes, and only then
 * hands it to nlohmann's ordered_json parser. A parse exception becomes a failed Result carrying
 * the library's message with its bracketed prefix removed.
 */
#include "platform/json_text.h"

#include <cstring>

namespace tolvane::platform {

bool nested_deeper_than(std::string_view text, std::size_t limit) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::size_t depth = 0;
  while (p < end) {
    switch (*p++) {
      case '[':
      case '{':
        // The limit counts open levels: with a limit of 256, the 256th bracket is accepted and the
        // 257th is refused.
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // Stray closers never take the count below zero, so "]]]" in front of the text cannot
        // offset depth that follows.
        if (depth > 0) --depth;
        break;
      case '"':
        // Skip the string: a backslash escapes the next byte, a quote ends it.
        for (;;) {
          const void* stop = std::memchr(p, '"', static_cast<std::size_t>(end - p));
          if (!stop) return false;  // unterminated: nothing after it can nest
          const char* quote = static_cast<const char*>(stop);
          std::size_t backslashes = 0;
          // Counts the backslashes right before the quote, going back no further than where the
          // string scan resumed. With an even count, such as two backslashes and then a quote, the
          // quote is real. With an odd count it is escaped, and the search goes on after it.
          for (const char* b = quote; b > p && b[-1] == '\\'; --b) ++backslashes;
          p = quote + 1;
          if (backslashes % 2 == 0) break;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

Result<nlohmann::ordered_json> parse_json(std::string_view text) {
  // The depth check comes first, so text nested too deep never reaches the recursive parser.
  if (nested_deeper_than(text)) return fail(std::string(kNestedTooDeep));
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::ordered_json::exception& error) {
    // The reader's own words, without its "[json.exception.parse_error.101] " prefix.
    std::string_view what = error.what();
    // Only a message in the library's bracketed form loses its prefix; any other text is passed on
    // whole.
    if (what.starts_with("[json.exception.")) {
      std::size_t at = what.find("] ");
      if (at != std::string_view::npos) what.remove_prefix(at + 2);
    }
    return fail(std::string(what));
  }
}

}  // namespace tolvane::platform

// The text rules for an API key: how typed text is trimmed and which characters a key
// may hold before it is stored or sent in a request header.
#pragma once

#include <string_view>

namespace tolvane::keychain {

inline constexpr std::string_view kKeyEmpty = "API key is empty.";
inline constexpr std::string_view kKeyCharactersNotAllowed = "API key contains characters that are not allowed.";

// `text` without the Unicode white space (ASCII spaces and line breaks, no-break
// spaces, ideographic space, …) at either end.
std::string_view trim_whitespace(std::string_view text);

// True when every byte is printable ASCII (space to tilde): such a key can travel in an
// HTTP header unchanged and cannot end the header early.
bool has_allowed_characters(std::string_view key);

}  // namespace tolvane::keychain

// The credential mask applied to every preview text of the assistant history.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::assistant_sessions {

inline constexpr std::string_view CREDENTIAL_REPLACEMENT = "[credential redacted]";

// `text` with every match of the credential mask replaced by "[credential redacted]":
// Anthropic and OpenAI secret keys, GitHub tokens, "Bearer" tokens, and a value after
// apikey / api_key / api-key / accesstoken / access_token / access-token / password /
// secret and ":" or "=" (the key word included; quoted keys and quoted values too).
// Case-insensitive, no word boundaries. Linear in the length of the text; the pattern is
// compiled once per process and shared read-only.
std::string safe_text(std::string_view text);

}  // namespace tolvane::assistant_sessions

// The credential mask applied to every preview text of the assistant history.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::assistant_sessions {

inline constexpr std::string_view CREDENTIAL_REPLACEMENT = "[credential redacted]";

// `text` with every match of the credential mask replaced by "[credential redacted]":
// Anthropic and OpenAI secret keys; GitHub, GitLab, Slack, npm and SendGrid tokens;
// Stripe secret and restricted keys; AWS access key ids; Google API keys; Twilio API key
// ids; JSON Web Tokens; "Bearer" tokens; "Basic" credentials after an Authorization
// header's name (which stays); private key blocks of every type (from BEGIN to END, or to
// the end of the text); the password of a URL's user-info (scheme, user and host stay);
// and a value after apikey / api_key / api-key / accesstoken / access_token /
// access-token / auth_token / session_token / refresh_token / secret_access_key /
// secret_key / private_key / password / passwd / secret and ":" or "=" (also ":=", "=>",
// "=="; the key word included; quoted keys and quoted values too). Case-insensitive except
// for the vendor prefixes written in one case only; no word boundaries. Masking a masked text changes nothing. Linear in the length of the
// text; the pattern is compiled once per process and shared read-only. Should it ever fail to
// compile, every non-empty text comes back as "[credential redacted]" alone.
std::string safe_text(std::string_view text);

}  // namespace tolvane::assistant_sessions

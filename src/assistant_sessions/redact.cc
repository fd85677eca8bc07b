#include "assistant_sessions/redact.h"

#include <re2/re2.h>

namespace tolvane::assistant_sessions {

namespace {

// One alternative per kind of secret. The key-word form takes an optional quote after the
// word ("password": …, 'api_key' = …, also as \" inside JSON text) and a value that is
// either quoted (up to its closing quote on the same line) or runs to the next
// whitespace, comma or semicolon.
constexpr std::string_view REDACT_PATTERN =
    R"((?i))"
    R"(sk-(?:ant-)?[a-z0-9_\-]{16,})"
    R"(|(?:ghp|gho|github_pat)_[a-z0-9_]{16,})"
    R"(|bearer\s+[a-z0-9._\-]{12,})"
    R"(|(?:api[_\-]?key|access[_\-]?token|password|secret)(?:\\?["'])?\s*[:=]\s*)"
    R"((?:\\?"[^"\n]*"|\\?'[^'\n]*'|[^\s,;]+))";

const RE2& redact() {
  static const RE2 pattern(REDACT_PATTERN);  // compiled once, thread-safe initialisation
  return pattern;
}

}  // namespace

std::string safe_text(std::string_view text) {
  std::string out(text);
  // RE2 treats "\\" in a rewrite as an escape; the replacement has none.
  RE2::GlobalReplace(&out, redact(), re2::StringPiece(CREDENTIAL_REPLACEMENT.data(), CREDENTIAL_REPLACEMENT.size()));
  return out;
}

}  // namespace tolvane::assistant_sessions

#include "assistant_sessions/redact.h"

#include <string>

#include <re2/re2.h>

namespace tolvane::assistant_sessions {

namespace {

// A private key block of any type (RSA, EC, DSA, OPENSSH, ENCRYPTED, PGP … BLOCK), from its
// BEGIN line to its END line, or to the end of the text when the END line is missing (a
// tool that printed only part of the file, or a text cut before it). The key material may
// run over real line feeds or over "\n" escapes of JSON text.
constexpr std::string_view PRIVATE_KEY_BLOCK =
    R"(-----BEGIN[ a-z0-9]*PRIVATE KEY[ a-z]*-----(?s:.*?)(?:-----END[ a-z0-9]*PRIVATE KEY[ a-z]*-----|\z))";

// One alternative per kind of secret. Case-insensitive as a whole; the vendor prefixes
// that are only ever written in one case (AKIA, AIza, eyJ, SG., SK) are matched in that
// case alone, so that ordinary words and identifiers are not taken for keys.
//
// The key-word form takes an optional quote after the word ("password": …, 'api_key' = …,
// also as \" inside JSON text) and a value that is a private key block, a quoted text (up
// to its closing quote on the same line), or runs to the next whitespace, comma or
// semicolon; the word may be followed by ":" or "=" as an assignment or comparison of
// other languages writes it (":=", "=>", "=="). A URL's user-info keeps its scheme, user
// name and "@": only the password goes (groups 1 and 2 are kept by the rewrite, as is the
// header name of Basic credentials, group 3; no other alternative has groups).
std::string redact_pattern() {
  std::string pattern = "(?i)";
  pattern += PRIVATE_KEY_BLOCK;
  pattern +=
    // Anthropic and OpenAI secret keys.
    R"(|sk-(?:ant-)?[a-z0-9_\-]{16,})"
    // GitHub personal, OAuth and fine-grained personal access tokens, and user-to-server,
    // server-to-server and refresh tokens. The last three only as GitHub writes them,
    // letters and digits after the prefix: "ghs_" ends many a plural in snake_case
    // ("highs_and_lows").
    R"(|(?:ghp|gho|github_pat)_[a-z0-9_]{16,})"
    R"(|gh[usr]_[a-z0-9]{16,})"
    // GitLab personal, deploy, runner and pipeline trigger tokens.
    R"(|gl(?:pat|dt|rt|ptt)-[a-z0-9_\-]{20,})"
    // Slack bot, user, app-level, configuration and refresh tokens.
    R"(|xox[abeoprs]-[a-z0-9\-]{10,})"
    R"(|xapp-[a-z0-9\-]{10,})"
    // Stripe secret and restricted keys, live and test: at least 24 letters and digits as
    // Stripe issues them, held to 16 here; fewer are the ends of snake_case names
    // ("framework_test_integration").
    R"(|[rs]k_(?:live|test)_[a-z0-9]{16,})"
    // npm access tokens.
    R"(|npm_[a-z0-9]{30,})"
    // AWS access key ids (long-term and temporary).
    R"(|(?-i:(?:AKIA|ASIA|ABIA|ACCA)[A-Z0-9]{16}))"
    // Google API keys.
    R"(|(?-i:AIza)[a-z0-9_\-]{35})"
    // JSON Web Tokens: a header and a payload that are base64url JSON, and the signature.
    R"(|(?-i:eyJ)[a-z0-9_\-]{5,}\.(?-i:eyJ)[a-z0-9_\-]{5,}\.[a-z0-9_\-]*)"
    // SendGrid API keys.
    R"(|(?-i:SG)\.[a-z0-9_\-]{16,}\.[a-z0-9_\-]{16,})"
    // Twilio API key ids.
    R"(|(?-i:SK)[0-9a-f]{32})"
    // Authorization headers: a Bearer token anywhere.
    R"(|bearer\s+[a-z0-9._\-]{12,})"
    // A password in a URL's user-info: scheme://user:password@host.
    R"(|([a-z][a-z0-9+.\-]*://[^\s:/?#@"'<>]*:)[^\s/?#"'<>]+(@))"
    // Basic credentials (only encoded, not hidden) after the header's name, which stays
    // (group 3): "Basic" alone starts many a sentence.
    R"(|(authorization(?:\\?["'])?\s*:\s*(?:\\?["'])?)basic\s+[a-z0-9+/]{8,}={0,2})"
    // Key words and their values.
    R"(|(?:api[_\-]?key|access[_\-]?token|auth[_\-]?token|session[_\-]?token|refresh[_\-]?token)"
    R"(|secret[_\-]?access[_\-]?key|secret[_\-]?key|private[_\-]?key|password|passwd|secret)(?:\\?["'])?\s*[:=][=>]?\s*)"
    R"((?:\\?["']?)";
  pattern += PRIVATE_KEY_BLOCK;
  pattern += R"(|\\?"[^"\n]*"|\\?'[^'\n]*'|[^\s,;]+))";
  return pattern;
}

// The URL form's scheme and user name, or the header name of Basic credentials; the mask;
// and the URL's "@".
const std::string& rewrite() {
  static const std::string text = "\\1\\3" + std::string(CREDENTIAL_REPLACEMENT) + "\\2";
  return text;
}

// The mask, compiled once (thread-safe initialisation), and whether it can be used: a
// pattern that did not compile, or a rewrite naming a group it lacks, would let RE2 replace
// nothing at all.
struct Mask {
  Mask() : pattern(redact_pattern()) {
    std::string error;
    usable = pattern.ok() && pattern.CheckRewriteString(rewrite(), &error);
  }
  RE2 pattern;
  bool usable = false;
};

const Mask& mask() {
  static const Mask compiled;
  return compiled;
}

}  // namespace

std::string safe_text(std::string_view text) {
  const Mask& credentials = mask();
  // Fails closed: without a usable mask, no part of a text can be told safe.
  if (!credentials.usable) return text.empty() ? std::string() : std::string(CREDENTIAL_REPLACEMENT);
  std::string out(text);
  // Groups that took no part in a match (those of the URL form, for every other form)
  // add nothing to the rewrite.
  RE2::GlobalReplace(&out, credentials.pattern, rewrite());
  return out;
}

}  // namespace tolvane::assistant_sessions

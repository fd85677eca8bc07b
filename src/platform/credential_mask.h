// The credential mask: the one place that decides which parts of a text are credentials,
// for every text that is shown from the assistant history or sent in a change review.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::platform {

inline constexpr std::string_view CREDENTIAL_REPLACEMENT = "[credential redacted]";

// `text` with every credential replaced by "[credential redacted]":
// - tokens known by their vendor prefix (Anthropic, OpenAI, GitHub, GitLab, Slack, Stripe, npm,
//   PyPI, AWS, Google, Hugging Face, DigitalOcean, Docker, Shopify, Square, Mailgun, Vault,
//   Twilio, SendGrid, Telegram bots, JSON Web Tokens and some eighty more), each starting a word;
// - private key blocks of every type (from BEGIN to END, or to the end of the text);
// - the password of a URL's user-info and a token used as its user name (Sentry DSNs), the
//   secret part of Slack, Discord, Teams and Zapier webhooks, and Azure SAS signatures (sig=);
// - Bearer tokens, Basic credentials and "token" schemes after an Authorization header's name;
// - the value given to a name holding a key word (password, passwd, pwd, pass, passphrase,
//   secret, token, credentials, api key, key, auth, access, signature) with = : := => ?= += .=
//   , ( as INI, env files, JSON (escaped too), YAML (block scalars too), XML elements, code and
//   connection strings write it; for the weaker words (key, auth, access, api, signature) only
//   a value that looks generated. A value that is itself a name with a key word, a reference
//   ($VAR, ${...}, obj.member, a call), a comparison with a name (==, !=), a number of fewer than
//   twelve digits after a count-like word, true/false/null, or the words of a sentence after
//   "password:" is left alone. For api_key, access_token, auth_token, session_token,
//   refresh_token, secret_access_key, secret_key, private_key, password, passwd and secret the
//   key word goes with its value; otherwise the name stays readable;
// - values given on command lines: --password X (and other --*token/secret/key flags),
//   curl -u user:pass, mysql -pPASS, sshpass -p X, `config set NAME VALUE` for secret names,
//   and .netrc "password" entries.
// Case-insensitive except where a vendor writes its prefix in one case only. Masking a masked
// text changes nothing. Each pattern runs only over texts holding one of its literal key words,
// and every pattern is linear in the length of the text (RE2). The patterns compile once per
// process and are shared read-only; should any of them fail to compile, every non-empty text
// comes back as "[credential redacted]" alone.
std::string mask_credentials(std::string_view text);

// Where mask_credentials puts its replacements: [begin, end) byte ranges of `text`, sorted,
// not overlapping and not touching one another. Should the mask be unusable, one range covers
// the whole text.
std::vector<std::pair<std::size_t, std::size_t>> credential_spans(std::string_view text);

}  // namespace tolvane::platform

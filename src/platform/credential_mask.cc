#include "platform/credential_mask.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <re2/re2.h>
#include <re2/set.h>

namespace tolvane::platform {

namespace {

// What a match must also satisfy before it is masked (checks RE2 cannot express without
// look-around).
enum class Check {
  none,
  openai,      // "sk-" keys, but not a kebab-case name starting with "sk" ("sk-learn-compatible")
  mixed_body,  // the body after the prefix holds a digit or a capital (not a snake_case word)
  not_word,    // not a plain lower-case word ("Bearer authentication")
  generated,   // looks generated: letters and digits mixed
  flag,        // a command-line flag's value
  assignment,  // a key word's value; see accept_assignment
};

struct RuleSpec {
  std::string_view keywords;  // lower-case literals separated by blanks: the rule runs only where one occurs
  std::string_view pattern;   // RE2 syntax
  int group = 0;              // the capture group that is masked; 0 masks the whole match
  Check check = Check::none;
};

// A private key block of any type (RSA, EC, DSA, OPENSSH, ENCRYPTED, PGP … BLOCK), from its
// BEGIN line to its END line, or to the end of the text when the END line is missing (a tool
// that printed only part of the file, or a text cut before it). The key material may run over
// real line feeds or over "\n" escapes of JSON text.
constexpr std::string_view PRIVATE_KEY_BLOCK =
    R"((?i)-----BEGIN[ a-z0-9]*PRIVATE KEY[ a-z]*-----(?s:.*?)(?:-----END[ a-z0-9]*PRIVATE KEY[ a-z]*-----|\z))";

// A value given to a name that holds a key word. Groups: 1 the key word, 2 the rest of the
// name, 3 the operator, then the value: 4 the start of a key block, 5 in double quotes (also
// as \" inside JSON text), 6 in single quotes, 7 in backticks, 8 unquoted. Between the name
// and the operator may stand the name's closing quote and a type (Go's `string`, Python's
// `: str`); after the operator, YAML's block scalar indicator or an XML element's line break.
constexpr std::string_view ASSIGNMENT =
    R"((?i)(secret[_\-]?access[_\-]?key|secret[_\-]?key|private[_\-]?key|api[_\-]?key|access[_\-]?token)"
    R"(|auth[_\-]?token|session[_\-]?token|refresh[_\-]?token|passphrase|password|passwd|secret|token)"
    R"(|credentials?|creds|pwd|pass|key|auth|access|api|signature))"
    R"(([\w.\-]{0,30}))"
    R"((?:\\*["'`])?(?:[ \t]+string|[ \t]*:[ \t]*(?:str|string))?[ \t]*)"
    R"((=>|:{1,3}=|[?+.]=|===?|!==?|[<>]=|=|:|,|\(|>))"
    R"((?:[ \t]*[|>][\-+]?[ \t]*(?:\r?\n|\\n)[ \t]*|[ \t]*(?:\r?\n|\\n)[ \t]+|[ \t]*))"
    R"((?:\\*["']?(-----BEGIN)|\\*"((?:[^"\\\n]|\\[^"\n])*)\\*"|\\*'((?:[^'\\\n]|\\[^'\n])*)\\*')"
    R"(|`([^`\n]*)`|([^\s,;&'"`<>(){}\[\]\\|]+)))";

// The rule set. Vendor tokens start a word (\b), so that a prefix inside a longer name
// ("risk-assessment", "highs_and_lows") is not taken for one.
constexpr RuleSpec RULES[] = {
    {"-----begin", PRIVATE_KEY_BLOCK},
    // Anthropic and OpenAI secret keys.
    {"sk-", R"((?i)\bsk-(?:ant-)?[a-z0-9_\-]{16,})", 0, Check::openai},
    // GitHub personal, OAuth, fine-grained, user-to-server, server-to-server and refresh tokens.
    {"ghp_ gho_ github_pat_", R"((?i)\b(?:ghp|gho|github_pat)_[a-z0-9_]{16,})"},
    {"ghu_ ghs_ ghr_", R"((?i)\bgh[usr]_[a-z0-9]{16,})"},
    // GitLab tokens of every kind, the runner registration token and the session cookie.
    {"gl", R"((?i)\bgl(?:pat|dt|rt|ptt|cbt|oas|imt|agent|soat|ffct|ft)-[a-z0-9_.\-]{20,})"},
    {"gr1348941", R"(\bGR1348941[\w\-]{20,})"},
    {"_gitlab_session=", R"((?i)_gitlab_session=([0-9a-z]{32}))", 1},
    // Slack tokens and webhooks.
    {"xox xapp-", R"((?i)\bx(?:ox[abeoprs]|app)-[a-z0-9\-]{10,})"},
    {"hooks.slack.com", R"((?i)hooks\.slack\.com/(?:services|workflows|triggers)/([a-z0-9+/_\-]{8,}))", 1},
    // Discord, Teams and Zapier webhooks.
    {"/api/webhooks/", R"((?i)discord(?:app)?\.com/api/webhooks/([0-9]+/[\w\-]+))", 1},
    {"webhook.office.com", R"((?i)webhook\.office\.com/webhookb2/([^\s"'<>]+))", 1},
    {"hooks.zapier.com", R"((?i)hooks\.zapier\.com/hooks/catch/([^\s"'<>]+))", 1},
    // Stripe secret, restricted and webhook signing keys.
    {"sk_ rk_", R"(\b[rs]k_(?:live|test|prod)_[A-Za-z0-9]{10,})", 0, Check::mixed_body},
    {"whsec_", R"(\bwhsec_[A-Za-z0-9+/=]{24,})"},
    // npm, PyPI, RubyGems, Clojars.
    {"npm_", R"((?i)\bnpm_[a-z0-9]{30,})"},
    {"pypi-ageichlwas5vcmc", R"(\bpypi-AgEIcHlwaS5vcmc[\w\-]{50,})"},
    {"rubygems_", R"(\brubygems_[a-f0-9]{48})"},
    {"clojars_", R"((?i)\bCLOJARS_[a-z0-9]{60})"},
    // AWS access key ids and Bedrock keys.
    {"akia asia abia acca a3t", R"(\b(?:A3T[A-Z0-9]|AKIA|ASIA|ABIA|ACCA)[A-Z0-9]{16})"},
    {"absk", R"(\bABSK[A-Za-z0-9+/]{100,}={0,2})"},
    // Google API keys, OAuth access tokens and client secrets.
    {"aiza", R"(\bAIza(?i:[a-z0-9_\-]{35}))"},
    {"ya29.", R"(\bya29\.[\w\-.]{20,})"},
    {"gocspx-", R"(\bGOCSPX-[\w\-]{20,})"},
    // JSON Web Tokens, also base64-encoded once more.
    {"eyj", R"(\beyJ[A-Za-z0-9_\-]{5,}\.eyJ[A-Za-z0-9_\-/\\]{5,}\.[A-Za-z0-9_\-/\\]*)"},
    {"ey", R"(\bey[A-Za-z0-9_\-]{10,}\.ey[A-Za-z0-9_\-/\\]{10,}\.[A-Za-z0-9_\-/\\+=]*)", 0, Check::generated},
    {"zxlk", R"(\bZXlK[A-Za-z0-9/_+\-]{40,}={0,2})"},
    // SendGrid, Sendinblue, Mailgun, Mailchimp, Twilio.
    {"sg.", R"(\bSG\.(?i:[a-z0-9_\-]{16,}\.[a-z0-9_\-]{16,}|[a-z0-9=_\-.]{60,}))"},
    {"xkeysib-", R"(\bxkeysib-[a-f0-9]{64}-[A-Za-z0-9]{16})"},
    {"key-", R"((?i)\b(?:pub)?key-[0-9a-z]{32}\b)"},
    {"-us", R"((?i)\b[0-9a-f]{32}-us[0-9]{1,2}\b)"},
    {"sk", R"(\bSK(?i:[0-9a-f]{32}))"},
    // Hugging Face, DigitalOcean, Docker, Shopify, Square, Vault, Terraform Cloud.
    {"hf_ api_org_", R"(\b(?:hf|api_org)_[A-Za-z]{30,})"},
    {"_v1_", R"(\bdo[por]_v1_[a-f0-9]{64})"},
    {"dckr_", R"(\bdckr_(?:pat|oat)_[A-Za-z0-9_\-]{20,})"},
    {"shpat_ shpca_ shppa_ shpss_", R"(\bshp(?:at|ca|pa|ss)_[a-fA-F0-9]{32})"},
    {"sq0atp- sq0csp-", R"(\bsq0(?:atp|csp)-[\w\-]{22,})"},
    {"eaa", R"(\bEAA[ACM][A-Za-z0-9_\-+=]{22,})"},
    {"hvs. hvb. hvr.", R"(\bhv[sbr]\.[\w\-]{20,})"},
    {"atlasv1", R"((?i)\b[a-z0-9]{14}\.atlasv1\.[a-z0-9\-_=]{60,})"},
    // Discord bot tokens; Facebook access tokens (an app id and its secret).
    {".", R"(\b[A-Za-z0-9_\-]{23,28}\.[A-Za-z0-9_\-]{6,7}\.[A-Za-z0-9_\-]{27,38}\b)", 0, Check::generated},
    {"| %", R"(\b[0-9]{15,16}(?:\||%7[Cc]|%)[0-9A-Za-z\-_]{27,40}\b)"},
    // Telegram bot tokens.
    {":a", R"(\b(?:bot)?([0-9]{5,16}:A[A-Za-z0-9_\-]{32,35})\b)", 1},
    // Sentry organisation and user tokens (a DSN's key is the URL user name below).
    {"sntrys_ sntryu_", R"(\bsntry[su]_[A-Za-z0-9+/=_]{40,})"},
    // Heroku, Atlassian, Bitbucket, Linear, Postman, Pulumi, Doppler, PlanetScale, Prefect,
    // Readme, Scalingo, Shippo, Databricks, Dynatrace, EasyPost, Duffel, Flutterwave, Fly.io,
    // Frame.io, Grafana, Harness, Airtable, Infracost, 42 Intra, age, Adobe, Alibaba,
    // Artifactory, Authress, Azure AD, ClickHouse, Cloudflare, Defined Networking, 1Password,
    // MaxMind, New Relic, Notion, Octopus Deploy, OpenShift, Perplexity, SettleMint,
    // Sourcegraph, Typeform, Yandex.
    {"hrku-", R"(\bHRKU-[A-Za-z0-9_\-]{40,})"},
    {"atatt3 atctt3 atbb", R"(\b(?:AT[AC]TT3[A-Za-z0-9_\-=]{100,}|ATBB[A-Za-z0-9]{20,}))"},
    {"lin_api_ lin_oauth_", R"(\blin_(?:api|oauth)_[A-Za-z0-9]{40})"},
    {"pmak-", R"(\bPMAK-[a-fA-F0-9]{24}-[a-fA-F0-9]{34})"},
    {"pul-", R"(\bpul-[a-f0-9]{40})"},
    {"dp.", R"(\bdp\.(?:pt|st|sa|ct|scim|audit)\.[A-Za-z0-9]{40,})"},
    {"pscale_", R"(\bpscale_(?:tkn|oauth|pw)_[\w=.\-]{32,})"},
    {"pnu_", R"(\bpnu_[A-Za-z0-9]{36})"},
    {"rdme_", R"(\brdme_[a-z0-9]{70})"},
    {"tk-us-", R"(\btk-us-[\w\-]{48})"},
    {"shippo_", R"(\bshippo_(?:live|test)_[a-fA-F0-9]{40})"},
    {"dapi", R"(\bdapi[a-f0-9]{32}(?:-\d)?)"},
    {"dt0c01.", R"(\bdt0c01\.[A-Za-z0-9]{24}\.[A-Za-z0-9]{64})"},
    {"ezak eztk", R"(\bEZ[AT]K[A-Za-z0-9]{54})"},
    {"duffel_", R"(\bduffel_(?:test|live)_[A-Za-z0-9_\-=]{43})"},
    {"flwseck flwpubk", R"(\bFLW(?:SECK|PUBK)(?:_TEST)?-[A-Za-z0-9]{12,}(?:-X)?)"},
    {"fo1_ fm1 fm2_", R"(\b(?:fo1_[\w\-]{43}|fm(?:1[ar]|2)_[A-Za-z0-9+/]{100,}={0,3}))"},
    {"fio-u-", R"(\bfio-u-[A-Za-z0-9\-_=]{64})"},
    {"eyjrijoi glc_ glsa_", R"(\b(?:eyJrIjoi[A-Za-z0-9]{70,}={0,3}|glc_[A-Za-z0-9+/]{32,}={0,3}|glsa_[A-Za-z0-9]{32}_[A-Fa-f0-9]{8}))"},
    {"pat. sat.", R"(\b(?:pat|sat)\.[A-Za-z0-9_\-]{22}\.[A-Za-z0-9]{24}\.[A-Za-z0-9]{20})"},
    {"pat", R"(\bpat[A-Za-z0-9]{14}\.[a-f0-9]{64})"},
    {"ico-", R"(\bico-[A-Za-z0-9]{32})"},
    {"s-s4t2", R"(\bs-s4t2(?:ud|af)-[a-f0-9]{64})"},
    {"age-secret-key-1", R"(\bAGE-SECRET-KEY-1[QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L]{58})"},
    {"p8e-", R"(\bp8e-[A-Za-z0-9]{32})"},
    {"ltai", R"(\bLTAI[A-Za-z0-9]{20})"},
    {"akcp cmvmd", R"(\b(?:AKCp[A-Za-z0-9]{69}|cmVmd[A-Za-z0-9]{59}))"},
    {".acc", R"((?i)\b(?:sc|ext|scauth|authress)_[a-z0-9]{5,30}\.[a-z0-9]{4,6}\.acc[_\-][a-z0-9\-]{10,32}\.[a-z0-9+/_=\-]{30,})"},
    {"q~", R"([A-Za-z0-9_~.]{3}\dQ~[A-Za-z0-9_~.\-]{31,34})"},
    {"4b1d", R"(\b4b1d[A-Za-z0-9]{38})"},
    {"v1.0-", R"(\bv1\.0-[a-f0-9]{24}-[a-f0-9]{146})"},
    {"dnkey-", R"(\bdnkey-[A-Za-z0-9=_\-]{26}-[A-Za-z0-9=_\-]{52})"},
    {"a3- ops_eyj", R"(\b(?:A3-[A-Z0-9]{6}-(?:[A-Z0-9]{11}|[A-Z0-9]{6}-[A-Z0-9]{5})-[A-Z0-9]{5}-[A-Z0-9]{5}-[A-Z0-9]{5}\b|ops_eyJ[A-Za-z0-9+/]{100,}={0,3}))"},
    {"_mmk", R"(\b[A-Za-z0-9]{6}_[A-Za-z0-9]{29}_mmk\b)"},
    {"nrak- nrii- nrjs- nraa-", R"(\bNR(?:AK|II|JS|AA)-(?i:[a-z0-9\-]{19,}))"},
    {"ntn_ secret_", R"(\b(?:ntn_[0-9]{11}[A-Za-z0-9]{35}|secret_[A-Za-z0-9]{43}\b))"},
    {"api-", R"(\bAPI-[A-Z0-9]{26}\b)"},
    {"sha256~", R"(\bsha256~[\w\-]{43})"},
    {"pplx-", R"(\bpplx-[A-Za-z0-9]{48})"},
    {"sm_aat_ sm_pat_ sm_sat_", R"(\bsm_(?:aat|pat|sat)_[A-Za-z0-9]{16})"},
    {"sgp_", R"(\bsgp_(?:(?:[a-fA-F0-9]{16}|local)_)?[a-fA-F0-9]{40})"},
    {"tfp_", R"(\btfp_[A-Za-z0-9\-_.=]{59})"},
    {"aqvn yc t1.", R"(\b(?:AQVN[A-Za-z0-9_\-]{35,38}|YC[A-Za-z0-9_\-]{38}\b|t1\.[A-Za-z0-9_\-]+={0,2}\.[A-Za-z0-9_\-]{86}={0,2}))"},
    // Authorization headers: a Bearer token anywhere, Basic credentials and the "token"
    // schemes after the header's name (which stays: "Basic" alone starts many a sentence).
    {"bearer", R"((?i)\bbearer\s+[a-z0-9._\-+/=~]{12,})", 0, Check::not_word},
    {"authorization", R"((?i)authorization(?:\\?["'])?\s*:\s*(?:\\?["'])?(basic\s+[a-z0-9+/]{8,}={0,2}))", 1},
    {"authorization",
     R"((?i)authorization(?:\\?["'])?[ \t]*[:=][ \t]*(?:\\?["'])?(?:token|bot|sso-key|api-?key|key|otp)[ \t]+([^\s"'\\,]{8,}))",
     1},
    // A password in a URL's user-info (scheme, user and host stay), a token as its user name
    // (a Sentry DSN's key), and an Azure shared access signature.
    {"://", R"((?i)[a-z][a-z0-9+.\-]*://[^\s:/?#@"'<>]*:([^\s/?#"'<>]+)@)", 1},
    {"://", R"((?i)\b[a-z][a-z0-9+.\-]*://([a-z0-9_\-]{20,})@)", 1, Check::generated},
    {"sig=", R"((?i)[?&;]sig=([a-z0-9%+/=]{16,}))", 1},
    // Command lines.
    {"--",
     R"((?i)(?:^|[\s"'(])--[\w\-]*?(?:password|passwd|pass|pwd|token|secret|api-?key|access-key|private-key|auth)(=|[ \t]+))"
     R"((\\*"[^"\n]*"|'[^'\n]*'|[^\s"'\-][^\s"']*))",
     2, Check::flag},
    {"mysql mariadb",
     R"((?i)\b(?:mysql|mysqldump|mysqladmin|mysqlimport|mysqlshow|mysqlcheck|mariadb(?:-dump)?)\b[^\n|;&]*?[ \t](?-i:-p)([^\s'"][^\s]*|'[^'\n]*'|"[^"\n]*"))",
     1},
    {"sshpass", R"(\bsshpass\b(?:[ \t]+-[a-oq-zA-Z]\S*)*[ \t]+-p[ \t]*(\S+))", 1},
    {"curl", R"re((?i)\bcurl\b[^\n|;&]*?[ \t](?:-u|--user)(?:=|[ \t]*)(?:"[^":\n]*:([^"\n]+)"|'[^':\n]*:([^'\n]+)'|[^\s:"']+:([^\s"']+)))re", -1},
    {"config",
     R"((?i)\bconfig(?:ure)?[ \t]+set[ \t]+[^\s=]*(?:secret|token|password|passwd|key|auth)[^\s=]*(?:[ \t]+|=)(\S+))", 1},
    {"machine", R"((?i)\bmachine[ \t]+\S+(?:[ \t]+login[ \t]+\S+)?[ \t]+password[ \t]+(\S+))", 1},
    // Key words and their values.
    {"token secret pass pwd key auth access api cred signature", ASSIGNMENT, 0, Check::assignment},
};

constexpr std::size_t RULE_COUNT = std::size(RULES);

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char c) { return is_lower(c) || is_upper(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool all_of(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }
bool any_of(std::string_view s, bool (*pred)(char)) { return std::any_of(s.begin(), s.end(), pred); }

// Letters and digits mixed, as generated keys are, and not an ordinary word or name.
bool generated(std::string_view v) {
  if (v.size() < 8) return false;
  bool digit = any_of(v, is_digit), letter = any_of(v, is_letter);
  return (digit && letter) || (v.size() >= 16 && any_of(v, is_upper) && any_of(v, is_lower));
}

bool contains_any(std::string_view lower_text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (lower_text.find(w) != std::string_view::npos) return true;
  return false;
}

// Words after a key word that make the name describe the secret instead of holding it:
// token_type, key_id, password_length, secret_name, api_version, token_url …
constexpr std::string_view DESCRIPTIVE[] = {
    "type",  "count",   "limit",  "length", "len",    "size",     "name",   "id",      "url",
    "uri",   "endpoint", "file",  "path",   "dir",    "expires",  "expiry", "expiration", "ttl",
    "hint",  "prefix",  "header", "field",  "label",  "placeholder", "format", "version", "policy",
    "usage", "index",   "required", "enabled", "mode", "reset",   "strength", "manager", "store",
    "provider", "scope", "rotation", "input", "prompt", "min", "max",
};

bool descriptive(std::string_view suffix) {
  std::size_t i = 0;
  while (i < suffix.size() && (suffix[i] == '_' || suffix[i] == '-' || suffix[i] == '.')) ++i;
  std::string rest = lowered(suffix.substr(i));
  for (std::string_view word : DESCRIPTIVE) {
    if (!std::string_view(rest).starts_with(word)) continue;
    if (rest.size() == word.size()) return true;
    char next = suffix[i + word.size()];
    // The word ends there: "key_id", "keyId", "KEY_ID"; not "identity" or "namespace".
    if (!is_letter(next) || is_upper(next) != is_upper(suffix[i + word.size() - 1])) return true;
  }
  return false;
}

// Values that are never credentials: literals, type names and the like.
constexpr std::string_view PLAIN_VALUES[] = {
    "true", "false", "null", "nil", "none", "undefined", "yes", "no", "on", "off", "str",
    "string", "int", "bool", "bytes", "any", "object", "required", "optional",
};

bool plain_value(std::string_view v) {
  std::string l = lowered(v);
  return std::find(std::begin(PLAIN_VALUES), std::end(PLAIN_VALUES), l) != std::end(PLAIN_VALUES);
}

// A key word's value, with the text around it. See the header for what is accepted.
struct Assignment {
  std::string_view text, keyword, suffix, op, value;
  bool quoted = false, key_block = false;
};

bool accept_assignment(const Assignment& a) {
  if (a.key_block) return true;
  const std::string kw = lowered(a.keyword);
  const std::size_t kw_at = static_cast<std::size_t>(a.keyword.data() - a.text.data());
  const bool short_word = kw == "key" || kw == "pass" || kw == "pwd" || kw == "auth" || kw == "api" ||
                          kw == "access" || kw == "creds";
  const bool all_caps = !any_of(a.keyword, is_lower);
  // The key word begins a word of the name: "DB_PASS", "dbPass", "AccountKey"; not "bypass",
  // "monkey" or "compass".
  if (short_word && kw_at > 0) {
    char before = a.text[kw_at - 1];
    bool camel = is_upper(a.keyword.front()) && is_lower(before);
    if (is_letter(before) && !camel && !(all_caps && is_upper(before))) return false;
  }
  // … and ends one: "token_value", "tokenValue"; not "tokenizer", "secretary" or a plural.
  if (!a.suffix.empty()) {
    char next = a.suffix.front();
    if ((next == 's' || next == 'S') && (a.suffix.size() == 1 || !is_letter(a.suffix[1]))) return false;
    if (is_letter(next)) {
      bool camel = is_lower(a.keyword.back()) && is_upper(next);
      if (!camel && !(all_caps && is_upper(next))) return false;
    }
    if (descriptive(a.suffix)) return false;
  }
  const std::string name = kw + lowered(a.suffix);
  const bool strong = kw != "key" && kw != "auth" && kw != "access" && kw != "api" && kw != "signature"
                          ? true
                          : contains_any(name, {"token", "secret", "passw", "pwd"});
  const bool pin_word = kw == "password" || kw == "passwd" || kw == "pwd" || kw == "pass" ||
                        kw == "passphrase" || kw == "secret";
  std::string_view v = a.value, op = a.op;
  const std::size_t value_end = static_cast<std::size_t>(v.data() - a.text.data()) + v.size();

  if (v.empty()) return false;
  // A comparison shows a secret only when it compares with a literal.
  const bool comparison = op == "==" || op == "===" || op == "!=" || op == "!==" || op == "<=" || op == ">=";
  if (comparison && !a.quoted) return false;
  std::size_t name_at = kw_at;
  while (name_at > 0 && (std::isalnum(static_cast<unsigned char>(a.text[name_at - 1])) || a.text[name_at - 1] == '_' ||
                         a.text[name_at - 1] == '-' || a.text[name_at - 1] == '.'))
    --name_at;
  // A URL's user name ("https://x-access-token:…@"): the URL's own rule masks its password.
  if (a.text.substr(0, name_at).ends_with("://")) return false;
  // An XML element's content only after "<name>".
  if (op == ">" && (name_at == 0 || a.text[name_at - 1] != '<')) return false;
  // Templates and placeholders, literals and type names.
  if (v.starts_with("${") || v.starts_with("{{") || v.starts_with("$(") || v.starts_with("<%") ||
      v.starts_with("%(") || v == "$" || v == "%")
    return false;
  if (plain_value(v)) return false;
  if (!a.quoted) {
    // Another name, not its value: "secret:\n  aws_secret_access_key: …", "password = confirmPassword".
    if (v.back() == ':') return false;
    std::size_t assign = v.find_first_of("=:");
    if (assign != std::string_view::npos && assign > 0) {
      std::string_view name = v.substr(0, assign);
      if (all_of(name, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }) &&
          contains_any(lowered(name), {"token", "secret", "passw", "pwd", "key", "auth", "cred"}))
        return false;
    }
    if (v.back() == '=' && all_of(v.substr(0, v.size() - 1), [](char c) { return is_letter(c) || c == '_'; }))
      return false;
    std::size_t after = value_end;
    while (after < a.text.size() && (a.text[after] == ' ' || a.text[after] == '\t')) ++after;
    if (after < a.text.size()) {
      char c = a.text[after];
      if (c == '(' || c == '[') return false;  // a call or an index
      if ((c == '=' || c == ':') && (after + 1 >= a.text.size() || a.text[after + 1] != '=')) return false;
    }
    bool reference = all_of(v, [](char c) { return is_letter(c) || c == '_' || c == '$' || c == '.'; });
    if (reference) {
      std::string l = lowered(v);
      if (v.front() == '$' || l.find('.') != std::string::npos ||
          contains_any(l, {"token", "secret", "passw", "pwd", "key", "auth", "cred"}))
        return false;
    }
    // The words of a sentence: "Reset password: click the link", "Secret: don't share it".
    if (op == ":" && value_end < a.text.size() && all_of(v, is_letter)) {
      std::size_t op_end = static_cast<std::size_t>(op.data() - a.text.data()) + op.size();
      bool spaced = op_end < a.text.size() && (a.text[op_end] == ' ' || a.text[op_end] == '\t');
      char c = a.text[value_end];
      bool more_words = (c == ' ' && value_end + 1 < a.text.size() && is_letter(a.text[value_end + 1])) || c == '\'';
      if (spaced && more_words) return false;
    }
    if (all_of(v, is_digit) && v.size() < 12 && !pin_word) return false;
  }
  if (!strong || op == "," || op == "(") return generated(v);
  return true;
}

// The key words whose whole name-and-value is masked, as the history has always shown them.
bool masks_its_key_word(std::string_view keyword) {
  std::string kw;
  for (char c : keyword)
    if (c != '_' && c != '-') kw.push_back(lower(c));
  return kw == "apikey" || kw == "accesstoken" || kw == "authtoken" || kw == "sessiontoken" ||
         kw == "refreshtoken" || kw == "secretaccesskey" || kw == "secretkey" || kw == "privatekey" ||
         kw == "password" || kw == "passwd" || kw == "secret";
}

// An "sk-" key, unless all of it after a known second segment is lower-case words joined by
// hyphens ("sk-learn-compatible-estimators").
bool openai_key(std::string_view match) {
  std::string_view body = match.substr(3);
  for (std::string_view segment : {"ant-", "proj-", "svcacct-", "admin-"})
    if (body.starts_with(segment)) body.remove_prefix(segment.size());
  if (body.find('-') == std::string_view::npos) return true;
  return !all_of(body, [](char c) { return is_lower(c) || c == '-'; });
}

struct Rule {
  std::unique_ptr<RE2> re;
  int group = 0;
  Check check = Check::none;
};

// Every rule's key words as one set of literals (case-insensitive), found in one pass over a
// text: the rules to run are those whose key word occurs.
struct Mask {
  Mask() : keyword_set(keyword_options(), RE2::UNANCHORED) {
    RE2::Options options;
    options.set_log_errors(false);
    for (const RuleSpec& spec : RULES) {
      Rule rule;
      rule.re = std::make_unique<RE2>(spec.pattern, options);
      rule.group = spec.group;
      rule.check = spec.check;
      if (!rule.re->ok() || rule.group > rule.re->NumberOfCapturingGroups()) usable = false;
      std::string_view words = spec.keywords;
      while (!words.empty()) {
        std::size_t blank = words.find(' ');
        if (blank != 0) {
          if (keyword_set.Add(RE2::QuoteMeta(words.substr(0, blank)), nullptr) < 0) usable = false;
          keyword_rule.push_back(rules.size());
        }
        words = blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
      }
      rules.push_back(std::move(rule));
    }
    if (!keyword_set.Compile()) usable = false;
  }
  static RE2::Options keyword_options() {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(false);
    return options;
  }
  std::vector<Rule> rules;
  RE2::Set keyword_set;
  std::vector<std::size_t> keyword_rule;  // the rule of each key word, by its index in the set
  bool usable = true;
};

const Mask& mask() {
  static const Mask compiled;
  return compiled;
}

// Which rules have one of their key words in `text`. Should the set's pass run out of memory,
// every rule runs: slower, never less masked.
std::vector<bool> rules_to_run(const Mask& m, std::string_view text) {
  std::vector<int> found;
  RE2::Set::ErrorInfo error{};
  if (!m.keyword_set.Match(re2::StringPiece(text.data(), text.size()), &found, &error)) {
    return std::vector<bool>(RULE_COUNT, error.kind != RE2::Set::kNoError);
  }
  std::vector<bool> run(RULE_COUNT, false);
  for (int k : found) run[m.keyword_rule[static_cast<std::size_t>(k)]] = true;
  return run;
}

using Span = std::pair<std::size_t, std::size_t>;

std::size_t offset(std::string_view text, std::string_view part) {
  return static_cast<std::size_t>(part.data() - text.data());
}

// The span a match of `rule` masks, or nothing when the match is not a credential after all.
std::optional<Span> masked_span(const Rule& rule, std::string_view text, const std::string_view* g, int groups) {
  const std::string_view whole = g[0];
  switch (rule.check) {
    case Check::assignment: {
      Assignment a{text, g[1], g[2], g[3], {}};
      int value_group = 0;
      for (int i = 4; i <= 8 && i <= groups; ++i)
        if (g[i].data() != nullptr) {
          value_group = i;
          break;
        }
      if (value_group == 0) return std::nullopt;
      a.value = g[value_group];
      a.key_block = value_group == 4;
      a.quoted = value_group >= 5 && value_group <= 7;
      if (!accept_assignment(a)) return std::nullopt;
      if (masks_its_key_word(a.keyword)) return Span{offset(text, a.keyword), offset(text, whole) + whole.size()};
      return Span{offset(text, a.value), offset(text, a.value) + a.value.size()};
    }
    case Check::openai:
      if (!openai_key(whole)) return std::nullopt;
      break;
    case Check::mixed_body: {
      std::string_view body = whole.substr(whole.find('_', 3) + 1);
      if (!any_of(body, is_digit) && !any_of(body, is_upper)) return std::nullopt;
      break;
    }
    case Check::not_word: {
      std::size_t blank = whole.find_first_of(" \t\r\n");
      std::string_view token = whole.substr(whole.find_first_not_of(" \t\r\n", blank));
      if (all_of(token, is_lower)) return std::nullopt;
      break;
    }
    case Check::generated:
      if (!generated(groups > 0 ? g[1] : whole)) return std::nullopt;
      break;
    case Check::flag: {
      std::string_view value = g[2];
      bool spaced = g[1] != "=";
      bool quoted = value.front() == '"' || value.front() == '\'' || value.front() == '\\';
      // "--token when it expires": a word of a sentence, not a value.
      if (spaced && !quoted && all_of(value, is_lower)) return std::nullopt;
      if (!quoted && plain_value(value)) return std::nullopt;
      break;
    }
    case Check::none:
      break;
  }
  if (rule.group == 0) return Span{offset(text, whole), offset(text, whole) + whole.size()};
  // A negative group masks whichever of the rule's groups took part.
  int first = rule.group > 0 ? rule.group : 1, last = rule.group > 0 ? rule.group : groups;
  for (int i = first; i <= last; ++i)
    if (g[i].data() != nullptr) return Span{offset(text, g[i]), offset(text, g[i]) + g[i].size()};
  return std::nullopt;
}

}  // namespace

std::vector<Span> credential_spans(std::string_view text) {
  const Mask& m = mask();
  // Fails closed: without a usable mask, no part of a text can be told safe.
  if (!m.usable) return text.empty() ? std::vector<Span>() : std::vector<Span>{{0, text.size()}};

  // What is masked already stays as it is: no rule may take a replacement for a value.
  std::vector<Span> masked;
  for (std::size_t at = text.find(CREDENTIAL_REPLACEMENT); at != std::string_view::npos;
       at = text.find(CREDENTIAL_REPLACEMENT, at + 1))
    masked.push_back({at, at + CREDENTIAL_REPLACEMENT.size()});
  auto overlaps_masked = [&](const Span& s) {
    return std::any_of(masked.begin(), masked.end(), [&](const Span& r) { return s.first < r.second && r.first < s.second; });
  };

  std::vector<Span> spans;
  const std::vector<bool> run = rules_to_run(m, text);
  constexpr int MAX_GROUPS = 9;
  re2::StringPiece pieces[MAX_GROUPS];
  std::string_view g[MAX_GROUPS];
  for (std::size_t r = 0; r < RULE_COUNT; ++r) {
    if (!run[r]) continue;
    const Rule& rule = m.rules[r];
    const int groups = std::min(rule.re->NumberOfCapturingGroups(), MAX_GROUPS - 1);
    std::size_t pos = 0;
    while (pos <= text.size() && rule.re->Match(re2::StringPiece(text.data(), text.size()), pos, text.size(),
                                                RE2::UNANCHORED, pieces, groups + 1)) {
      for (int i = 0; i <= groups; ++i) g[i] = std::string_view(pieces[i].data(), pieces[i].size());
      const std::size_t start = offset(text, g[0]), end = start + g[0].size();
      std::optional<Span> span = masked_span(rule, text, g, groups);
      if (span && span->second > span->first && !overlaps_masked(*span)) {
        spans.push_back(*span);
        pos = std::max(end, start + 1);
      } else {
        // Look again after the key word: what followed it may hold a credential of its own.
        std::size_t resume = rule.check == Check::assignment ? offset(text, g[1]) + g[1].size() : start + 1;
        pos = std::max(resume, start + 1);
      }
    }
  }
  std::sort(spans.begin(), spans.end());
  std::vector<Span> merged;
  for (const Span& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second) merged.back().second = std::max(merged.back().second, s.second);
    else merged.push_back(s);
  }
  return merged;
}

std::string mask_credentials(std::string_view text) {
  const std::vector<Span> spans = credential_spans(text);
  if (spans.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const Span& s : spans) {
    out.append(text.substr(copied, s.first - copied));
    out.append(CREDENTIAL_REPLACEMENT);
    copied = s.second;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace tolvane::platform

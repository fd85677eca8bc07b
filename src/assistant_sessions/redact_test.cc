#include "assistant_sessions/redact.h"

#include <gtest/gtest.h>

#include "assistant_sessions/previews.h"

namespace tolvane::assistant_sessions {
namespace {

TEST(SafeText, MasksEachKindOfCredential) {
  // A mask that did not compile would mask every text whole.
  ASSERT_EQ(safe_text("Nothing secret here."), "Nothing secret here.") << "the credential mask did not compile";
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      // Vendor keys: the prefix and at least 16 key characters.
      {"key sk-ant-api03-AbCdEf0123456789_xyz-Q done", "key [credential redacted] done"},
      {"OPENAI=sk-proj-abcdefghijklmnop", "OPENAI=[credential redacted]"},
      {"sk-abcdefghijklmnop", "[credential redacted]"},
      {"sk-abcdefghijklmno", "sk-abcdefghijklmno"},  // 15 characters: not a key
      {"SK-ABCDEFGHIJKLMNOP", "[credential redacted]"},
      // GitHub tokens.
      {"ghp_0123456789abcdefABCDEF", "[credential redacted]"},
      {"token gho_0123456789abcdef_x", "token [credential redacted]"},
      {"github_pat_11ABCDEFG0123456789_abcdef", "[credential redacted]"},
      {"ghp_short", "ghp_short"},
      // Bearer tokens keep the header name.
      {"Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123456789ABCD",
       "Authorization: [credential redacted]"},
      {"Authorization: bearer   abc.def_ghi-jk", "Authorization: [credential redacted]"},
      {"Authorization: Bearer abcdefghijk", "Authorization: Bearer abcdefghijk"},  // 11 characters
      // Basic credentials (a user name and password, only encoded) keep the header name too.
      {"Authorization: Basic dXNlcjpodW50ZXIy", "Authorization: [credential redacted]"},
      {R"(curl -H "Proxy-Authorization: basic YWRtaW46czNjcjN0" x)",
       R"(curl -H "Proxy-Authorization: [credential redacted]" x)"},
      {R"({"Authorization": "Basic dXNlcjpodW50ZXIy=="})", R"({"Authorization": "[credential redacted]"})"},
      {"Basic configuration is documented", "Basic configuration is documented"},
      {"WWW-Authenticate: Basic realm=files", "WWW-Authenticate: Basic realm=files"},
      // Key words with ":" or "=", up to white space, comma or semicolon.
      {"password=hunter2 next", "[credential redacted] next"},
      {"api_key: abc123, user=bob", "[credential redacted], user=bob"},
      {"APIKEY=x;rest", "[credential redacted];rest"},
      {"access-token = tok", "[credential redacted]"},
      {"accesstoken:tok", "[credential redacted]"},
      {"DB_PASSWORD=hunter2", "DB_[credential redacted]"},  // no word boundary: the letters before stay
      {"client_secret=abc", "client_[credential redacted]"},
      {"password reset link", "password reset link"},
      // Assignments and comparisons of other languages: the value goes with the word.
      {R"(password := "hunter2")", "[credential redacted]"},
      {"$db = ['password' => 'hunter2', 'user' => 'bob'];", "$db = ['[credential redacted], 'user' => 'bob'];"},
      {"secret => s3cr3t", "[credential redacted]"},
      {R"(if password == "hunter2":)", "if [credential redacted]:"},
      // Quoted keys and values.
      {R"({"password": "hunter2", "user": "bob"})", R"({"[credential redacted], "user": "bob"})"},
      {R"({'api_key': 'sk test value'})", R"({'[credential redacted]})"},
      {R"("secret":"two words")", R"("[credential redacted])"},
      {R"({\"password\": \"hunter2\"})", R"({\"[credential redacted]})"},
      {"", ""},
      {"nothing to hide here", "nothing to hide here"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_text(c.text), c.expected) << c.text;
}

TEST(SafeText, MasksVendorTokensKeyBlocksAndUrlPasswords) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      // Stripe secret and restricted keys.
      {"STRIPE_KEY sk_live_51HcXyZabcdefghijKLMNOP0123", "STRIPE_KEY [credential redacted]"},
      {"rk_test_abcdefghij0123456789", "[credential redacted]"},
      {"sk_live_short", "sk_live_short"},
      // GitHub's other token kinds, GitLab, Slack, npm, SendGrid.
      {"ghs_0123456789abcdefABCDEF", "[credential redacted]"},
      {"ghu_0123456789abcdefABCDEF ghr_0123456789abcdefABCDEF", "[credential redacted] [credential redacted]"},
      {"token glpat-AbCdEfGhIjKlMnOpQrSt here", "token [credential redacted] here"},
      {"glpat-short", "glpat-short"},
      {"SLACK=xoxb-123456789012-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx", "SLACK=[credential redacted]"},
      {"xoxp-1234-5678-abcdefgh xoxa-2-abcdefghijk", "[credential redacted] [credential redacted]"},
      {"xapp-1-A0123456789-0123456789012-abcdef", "[credential redacted]"},
      {"//registry.npmjs.org/:_authToken npm_a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8",
       "//registry.npmjs.org/:_authToken [credential redacted]"},
      {"npm_config_cache=/tmp/npm", "npm_config_cache=/tmp/npm"},
      {"SG.abcdefghijklmnopqrstuv.abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG", "[credential redacted]"},
      {"sg.abcdefghijklmnopqrstuv.abcdefghijklmnopqrstuvwxyz", "sg.abcdefghijklmnopqrstuv.abcdefghijklmnopqrstuvwxyz"},
      // AWS, Google, Twilio: the prefixes count in their own case only.
      {"aws_access_key_id = AKIAIOSFODNN7EXAMPLE", "aws_access_key_id = [credential redacted]"},
      {"ASIAY34FZKBOKMUTVV7A", "[credential redacted]"},
      {"akiaiosfodnn7example", "akiaiosfodnn7example"},
      {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "aws_[credential redacted]"},
      {"export AWS_SECRET_ACCESS_KEY=\"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\"", "export AWS_[credential redacted]"},
      {R"({"AccessKeyId": "AKIAIOSFODNN7EXAMPLE", "SecretAccessKey": "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"})",
       R"({"AccessKeyId": "[credential redacted]", "[credential redacted]})"},
      {"aws_session_token=IQoJb3JpZ2luX2VjEJr", "aws_[credential redacted]"},
      {"key=AIzaSyA-1234567890abcdefghijklmnopqrstu&x", "key=[credential redacted]&x"},
      {"aizasya-1234567890abcdefghijklmnopqrstu", "aizasya-1234567890abcdefghijklmnopqrstu"},
      {"SK0123456789abcdef0123456789abcdef", "[credential redacted]"},
      {"TWILIO_AUTH_TOKEN=0123456789abcdef0123456789abcdef", "TWILIO_[credential redacted]"},
      // JSON Web Tokens.
      {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl end", "jwt [credential redacted] end"},
      {"eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0.", "[credential redacted]"},
      {"eyJhbGciOiJIUzI1NiJ9 alone", "eyJhbGciOiJIUzI1NiJ9 alone"},
      // Private key blocks of any type, to their END line or to the end of the text.
      {"before\n-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA7\nq2w==\n-----END RSA PRIVATE KEY-----\nafter",
       "before\n[credential redacted]\nafter"},
      {"-----BEGIN PRIVATE KEY-----\nMIIEvQ\n-----END PRIVATE KEY-----", "[credential redacted]"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmU", "[credential redacted]"},
      {"-----BEGIN EC PRIVATE KEY-----\nMHc-----END EC PRIVATE KEY----- -----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIF",
       "[credential redacted] [credential redacted]"},
      {"-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF\n-----END PGP PRIVATE KEY BLOCK-----\nok",
       "[credential redacted]\nok"},
      // As JSON text writes it, line feeds escaped.
      {R"({"private_key":"-----BEGIN PRIVATE KEY-----\nMIIEvQ\n-----END PRIVATE KEY-----\n","x":1})",
       R"({"[credential redacted]\n","x":1})"},
      {R"({"key":"-----BEGIN PRIVATE KEY-----\nMIIEvQ\n-----END PRIVATE KEY-----\n","x":1})",
       R"({"key":"[credential redacted]\n","x":1})"},
      {"private_key: -----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\nnext",
       "[credential redacted]\nnext"},
      {"DJANGO_SECRET_KEY=django-insecure-x7!k2 STRIPE_SECRET_KEY=whatever", "DJANGO_[credential redacted] STRIPE_[credential redacted]"},
      {"secret: -----BEGIN DSA PRIVATE KEY-----\nMIIBuw\n-----END DSA PRIVATE KEY-----\nnext",
       "[credential redacted]\nnext"},
      {"-----BEGIN CERTIFICATE-----\nMIID\n-----END CERTIFICATE-----",
       "-----BEGIN CERTIFICATE-----\nMIID\n-----END CERTIFICATE-----"},
      {"-----BEGIN PUBLIC KEY-----\nMIIB", "-----BEGIN PUBLIC KEY-----\nMIIB"},
      // A password in a URL's user-info: the rest of the URL stays readable.
      {"DATABASE_URL=postgres://admin:hunter2secret@host/db", "DATABASE_URL=postgres://admin:[credential redacted]@host/db"},
      {"redis://:s3cr3t@cache:6379/0", "redis://:[credential redacted]@cache:6379/0"},
      {"mongodb+srv://app:p@ss:w0rd@cluster0.example.net/?retryWrites=true",
       "mongodb+srv://app:[credential redacted]@cluster0.example.net/?retryWrites=true"},
      {R"("url": "https://bot:tok3n@git.example.com/repo.git")", R"("url": "https://bot:[credential redacted]@git.example.com/repo.git")"},
      {"ssh://git@github.com/org/repo.git", "ssh://git@github.com/org/repo.git"},
      {"http://localhost:5173/login?next=a@b", "http://localhost:5173/login?next=a@b"},
      {"https://example.com:8443/path", "https://example.com:8443/path"},
  };
  for (const Case& c : cases) {
    const std::string once = safe_text(c.text);
    EXPECT_EQ(once, c.expected) << c.text;
    EXPECT_EQ(safe_text(once), once) << c.text;  // the mask is stable: masking twice changes nothing
  }
}

// Vendor prefixes found inside ordinary snake_case identifiers are not keys: the vendors'
// formats carry a long run of letters and digits after the prefix, no further underscores.
TEST(SafeText, LeavesIdentifiersThatOnlyContainAVendorPrefix) {
  for (const char* text : {
           "highs_and_lows_of_the_market",        // ghs_
           "weighs_more_than_the_threshold",      // ghs_
           "def test_framework_test_integration", // rk_test_
           "benchmark_test_results2024",          // rk_test_
           "check_disk_test_performance2025()",   // sk_test_
       }) {
    EXPECT_EQ(safe_text(text), text);
  }
}

TEST(SafeText, MasksBeforeCuttingSoNoHalfSecretRemains) {
  // A key that starts 10 characters before the cap: cutting first would leave
  // "sk-ant-api" and 0 key characters, too short to be recognised as a key.
  std::string text(5990, 'a');
  text += " sk-ant-api03-0123456789abcdefghij tail";
  std::string shown = safe_bounded(text, 6000);
  EXPECT_EQ(shown.find("sk-ant"), std::string::npos) << shown.substr(5980);
  EXPECT_EQ(shown.find("0123"), std::string::npos);
  EXPECT_TRUE(shown.ends_with("\n[Excerpt shortened]"));

  // A key block that runs past the cap is masked whole, its END line after the cut included.
  std::string block(5900, 'b');
  block += "\n-----BEGIN RSA PRIVATE KEY-----\n";
  for (int i = 0; i < 20; ++i) block += std::string(64, 'K') + "\n";
  block += "-----END RSA PRIVATE KEY-----\n";
  shown = safe_bounded(block, 6000);
  EXPECT_EQ(shown, std::string(5900, 'b') + "\n[credential redacted]\n");
  // Cut first, the rest of a block has no END line: it is masked to the end of the text.
  shown = safe_text(bounded(block, 6000));
  EXPECT_EQ(shown, std::string(5900, 'b') + "\n[credential redacted]");
}

}  // namespace
}  // namespace tolvane::assistant_sessions

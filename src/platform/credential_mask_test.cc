#include "platform/credential_mask.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/secret_samples.h"

namespace tolvane::platform {
namespace {

using tolvane::testing::secret_samples;

// The share of samples whose secret is gone from the masked text, printing those left visible.
double masked_share(const std::vector<tolvane::testing::SecretSample>& samples) {
  std::size_t masked = 0, shown = 0;
  std::map<std::string, int> by_shape;
  for (const auto& s : samples) {
    std::string out = mask_credentials(s.line);
    if (out.find(s.secret) == std::string::npos) {
      ++masked;
    } else if (++shown <= 40) {
      std::printf("  shown: %s / %s: %s\n", s.rule.c_str(), s.shape.c_str(), out.c_str());
    }
    if (out.find(s.secret) != std::string::npos) ++by_shape[s.shape];
  }
  for (const auto& [shape, n] : by_shape) std::printf("  %d shown in shape %s\n", n, shape.c_str());
  return samples.empty() ? 0 : static_cast<double>(masked) / static_cast<double>(samples.size());
}

TEST(CredentialMask, MasksTheSampleSecretsOfAPublicRuleSet) {
  const auto samples = secret_samples();
  ASSERT_GE(samples.size(), 100u * 30u) << "secret_samples.tsv was not found or is short";
  std::vector<tolvane::testing::SecretSample> named, alone;
  for (const auto& s : samples) (s.shape == "alone in a sentence" ? alone : named).push_back(s);
  ASSERT_GE(alone.size(), 100u);
  const double in_lines = masked_share(named), by_itself = masked_share(alone);
  std::printf("masked: %.1f %% of %zu sample lines, %.1f %% of %zu secrets alone in a sentence\n", 100 * in_lines,
              named.size(), 100 * by_itself, alone.size());
  EXPECT_GE(in_lines, 0.95);
  EXPECT_GE(by_itself, 0.95);
}

// Common shapes tried by hand: the secret must go, the text around it must stay.
TEST(CredentialMask, MasksTheCommonShapesTriedByHand) {
  struct Case {
    const char* text;
    const char* secret;
    const char* kept;
  } cases[] = {
      // Azure: storage and Service Bus connection strings, a SAS URL.
      {"DefaultEndpointsProtocol=https;AccountName=devstore1;AccountKey=Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==;EndpointSuffix=core.windows.net",
       "Eby8vdM02xNOcqFlqU", "AccountName=devstore1;AccountKey="},
      {"Endpoint=sb://tolvane-dev.servicebus.windows.net/;SharedAccessKeyName=RootManageSharedAccessKey;SharedAccessKey=q8N2bXk4Rw0sT7uVy1Zc3Ae5Gi9Jo6Lp8Mn0Qr2St4U=",
       "q8N2bXk4Rw0sT7uVy1Zc3", "SharedAccessKeyName=RootManageSharedAccessKey;SharedAccessKey="},
      {"curl 'https://tolvane.blob.core.windows.net/backups/db.sqlite?sv=2022-11-02&ss=b&sp=r&se=2026-12-31T00:00:00Z&spr=https&sig=Xq3vT8%2Bk2LmN9pQrS4tUvW6yZ1aBcD7eFgH0iJkL5mO%3D'",
       "Xq3vT8%2Bk2LmN9pQrS4", "https://tolvane.blob.core.windows.net/backups/db.sqlite?sv=2022-11-02"},
      // Vendor tokens.
      {"huggingface-cli login --token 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", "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", "huggingface-cli login"},
      {"export DIGITALOCEAN_ACCESS_TOKEN=dop_v1_3f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b",
       "dop_v1_3f9a8b7c6d5e", "export DIGITALOCEAN_"},
      {"docker login -u builder -p dckr_pat_2YotnFZFEjr1zCsicMWpAAwq3kE registry.example.com", "dckr_pat_2YotnFZFEjr1zCsicMWpAAwq3kE",
       "docker login -u builder -p "},
      {"[pypi]\n  username = __token__\n  password = pypi-AgEIcHlwaS5vcmcCJGI4YmNhMTA5LTJlZjctNDZlZS1hMzhiLWM3ZDc5MjZhNjZjMQACKlsz",
       "pypi-AgEIcHlwaS5vcmcCJGI4YmNhMTA5LTJl", "username = __token__"},
      {"SHOPIFY_ADMIN: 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", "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", "SHOPIFY_ADMIN: "},
      {"client = Client(bearer_auth_credentials=BearerAuthCredentials(access_token='EAAAEOuLQPDBNgn9nEu0aPh4zDAWcl1O2S1klkVdZ1NUgxHvHq3CXKy3Q6kRRsTZ'))",
       "EAAAEOuLQPDBNgn9nEu0aPh4zDAWcl1O2S1klkVdZ1NUgxHvHq3CXKy3Q6kRRsTZ", "client = Client("},
      {"square: sq0atp-p2XnGgSxWq9Z1vHk3bT7yA", "sq0atp-p2XnGgSxWq9Z1vHk3bT7yA", "square: "},
      {"requests.post(url, auth=(\"api\", \"key-3ax6xnjp29jd6fds4gc373sgvjxteol0\"))", "key-3ax6xnjp29jd6fds4gc373sgvjxteol0", "requests.post(url, auth=("},
      {"export VAULT_TOKEN=hvs.CAESIJlU9JMYEhOPYv4igdhm9PnZDrabYTobQ4Ymnlq1qY-LGh4KHGh2cy5WZ3RLeFJpV0k0Z0dwdzdSeGRMdGtGa1c",
       "hvs.CAESIJlU9JMYEhOPYv4igdhm9", "export VAULT_TOKEN="},
      {"curl -X POST -d '{\"text\":\"deploy done\"}' https://hooks.slack.com/services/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",
       "xQ7rT9vK2mN4pL6sW8yZ0aB3", "https://hooks.slack.com/services/"},
      {"curl https://api.telegram.org/bot7012345678:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/sendMessage", "AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw",
       "https://api.telegram.org/bot"},
      {"SENTRY_DSN=https://4f9a2b7c1d3e5f60718293a4b5c6d7e8@o123456.ingest.sentry.io/4504123", "4f9a2b7c1d3e5f60718293a4b5c6d7e8",
       "@o123456.ingest.sentry.io/4504123"},
      {"ANTHROPIC_API_KEY=sk-ant-api03-Xk2vQ9pL7mN4rT8sW1yZ3aB5cD7eF9gH0jK2lM4nP6qR8sT0uV2wX4yZ6-AbCdEfAA", "Xk2vQ9pL7mN4", "ANTHROPIC_"},
      {"OPENAI_API_KEY=\"sk-proj-4fGh7Jk9Lm2Np5Qr8St1Uv4Wx7Yz0Ab3Cd6Ef9Gh2Jk5Lm8Np1Qr4St7Uv0Wx3Yz6Ab9Cd2EfT3BlbkFJ\"", "4fGh7Jk9Lm2Np5Qr", "OPENAI_"},
      {"git remote set-url origin https://x-access-token:ghs_16C7e42F292c6912E7710c838347Ae178B4a@github.com/org/repo.git",
       "ghs_16C7e42F292c6912E7710c838347Ae178B4a", "@github.com/org/repo.git"},
      {"GITLAB_TOKEN: glpat-Zp8sLq2Vx9Wm4Nk7Rt3B", "glpat-Zp8sLq2Vx9Wm4Nk7Rt3B", "GITLAB_TOKEN: "},
      {"stripe.api_key = \"sk_live_51HcXyZabcdefghijKLMNOP0123\"", "sk_live_51HcXyZabcdefghijKLMNOP0123", "stripe."},
      {"//registry.npmjs.org/:_authToken=npm_a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8", "npm_a1B2c3D4e5F6g7H8i9J0", "//registry.npmjs.org/:_"},
      {"<script src=\"https://maps.googleapis.com/maps/api/js?key=AIzaSyB7xQ2vL9mN4pR8sT1wY3zA5cD7eF9gH0j\">", "AIzaSyB7xQ2vL9mN4pR8sT1wY3zA5cD7eF9gH0j",
       "https://maps.googleapis.com/maps/api/js?key="},
      {"SLACK_BOT_TOKEN=xoxb-123456789012-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx", "AbCdEfGhIjKlMnOpQrStUvWx", "SLACK_BOT_TOKEN="},
      {"sg = SendGridAPIClient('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')", "TwL2iGABf9DHoTf", "sg = SendGridAPIClient("},
      {"TWILIO_AUTH_TOKEN=9f86d081884c7d659a2feaa0c55ad015", "9f86d081884c7d659a2feaa0c55ad015", "TWILIO_"},
      {"Cookie: session=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJkZXYiLCJpYXQiOjE3MDB9.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
       "dBjftJeZ4CVP-mB92K27uhbUJU1p1r", "Cookie: session="},
      // Key words in assignments.
      {"DB_PASS=Vx7#kq29!mLp", "Vx7#kq29!mLp", "DB_PASS="},
      {"TOKEN=4c1d8e2f9a7b6c5d4e3f2a1b0c9d8e7f", "4c1d8e2f9a7b6c5d4e3f2a1b0c9d8e7f", "TOKEN="},
      {"ENCRYPTION_KEY=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "9f86d081884c7d659a2f", "ENCRYPTION_KEY="},
      {"database:\n  host: db.internal\n  password: Hx8#pq2Lw\n", "Hx8#pq2Lw", "host: db.internal"},
      {"<configuration><password>Hx8pq2Lw9</password></configuration>", "Hx8pq2Lw9", "<configuration>"},
      {R"({\"api_token\": \"Zt7Q9mWx2Lp4Rv8K\", \"user\": \"ci\"})", "Zt7Q9mWx2Lp4Rv8K", R"(\"user\": \"ci\")"},
      {"var apiToken string = \"Zt7Q9mWx2Lp4Rv8K\"", "Zt7Q9mWx2Lp4Rv8K", "var apiToken string = "},
      {"DATABASE_URL=postgres://app:Pw9x!q2z@db.internal:5432/orders", "Pw9x!q2z", "postgres://app:"},
      {"Server=tcp:sql.example.net,1433;Database=orders;User ID=app;Pwd=Lq3!vZ8#x;Encrypt=true", "Lq3!vZ8#x", "Database=orders"},
      // Command lines.
      {"aws configure set aws_secret_access_key wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "wJalrXUtnFEMI", "aws configure set"},
      {"curl -u deploy:S3cr3tPa55 https://ci.example.com/api/builds", "S3cr3tPa55", "https://ci.example.com/api/builds"},
      {"mysql -h db.internal -u app -pQz8w!Lm3 orders < dump.sql", "Qz8w!Lm3", "orders < dump.sql"},
      {"sshpass -p 'W1nter2025!' ssh admin@10.0.0.5 uptime", "W1nter2025!", "ssh admin@10.0.0.5 uptime"},
      {"mongodump --uri mongodb://db.internal --username backup --password Tr0ub4dor3 --db orders", "Tr0ub4dor3", "--db orders"},
      {"curl -H \"Authorization: token 7d3f9a1c2b4e6d8f0a1b3c5d7e9f1a2b3c4d5e6f\" https://api.github.com/user",
       "7d3f9a1c2b4e6d8f0a1b3c5d7e9f1a2b3c4d5e6f", "https://api.github.com/user"},
      {"machine api.heroku.com login me@example.com password 01234567-89ab-cdef-0123-456789abcdef", "01234567-89ab-cdef",
       "machine api.heroku.com login me@example.com"},
  };
  for (const Case& c : cases) {
    const std::string out = mask_credentials(c.text);
    EXPECT_EQ(out.find(c.secret), std::string::npos) << c.text << "\n -> " << out;
    EXPECT_NE(out.find(c.kept), std::string::npos) << c.text << "\n -> " << out;
    EXPECT_NE(out.find(CREDENTIAL_REPLACEMENT), std::string::npos) << c.text;
    EXPECT_EQ(mask_credentials(out), out) << c.text;
  }
}

// A key word's value is never another key word: the real value after it is masked.
TEST(CredentialMask, TakesTheValueNotTheNextKeyWord) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"secret:\n  aws_secret_access_key: wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n",
       "secret:\n  aws_[credential redacted]\n"},
      {"client_secret: api_key=Zt7Q9mWx2Lp4Rv8K", "client_secret: [credential redacted]"},
      {"password =\n    db_password: Hx8pq2Lw9", "password =\n    db_[credential redacted]"},
      {"token: access_token: Zt7Q9mWx2Lp4Rv8K", "token: [credential redacted]"},
      {"secret = password = \"Hx8pq2Lw9\"", "secret = [credential redacted]"},
      {"password = confirmPassword", "password = confirmPassword"},
      {"aws configure set aws_secret_access_key wJalrXUtnFEMI/K7MDENG", "aws configure set aws_secret_access_key [credential redacted]"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_credentials(c.text), c.expected) << c.text;
}

// Ordinary developer text stays readable.
TEST(CredentialMask, LeavesOrdinaryDeveloperTextAlone) {
  for (const char* text : {
           // kebab-case and snake_case names holding a vendor prefix or a key word
           "Run the risk-assessment-framework tests",
           "highs_and_lows_of_the_market",
           "pip install sk-learn-compatible-estimators",
           "src/components/password-reset-form.tsx",
           "use_api_key_auth = True",
           "def test_token_refresh_rotates_the_session():",
           "monkey_patch_keyboard_layout()",
           "bypass_cache=True",
           "pass_filenames: false",
           "passport.use(new LocalStrategy(verify))",
           "compass.heading = 270",
           "tokenizer = AutoTokenizer.from_pretrained(model_name)",
           "primary_key=True, foreign_key=None",
           "secret_santa_list = []",
           // prose about passwords and tokens
           "Enter your password to continue.",
           "Reset password: click the link in the email we sent.",
           "The token expires after an hour; refresh it before then.",
           "Secret: don't commit it.",
           "Passwords must be at least 12 characters long.",
           "Note: the API key is kept in the keyring, never in the database.",
           "Bearer authentication is described in RFC 6750.",
           "Use --token when the endpoint asks for it.",
           ":param token: the access token to use",
           "// TODO: read the token from the keyring",
           // code that compares or passes them
           "if (password == confirmPassword) {",
           "if token != nil {",
           "if password.length >= 12 && !isCommon(password) {",
           "const hashed = await bcrypt.hash(password, 10);",
           "def check_password(raw: str) -> bool:",
           "validate_token(token)",
           "token = generate_token()",
           "password = request.form.get(\"password\")",
           "token = os.environ[\"GITHUB_TOKEN\"]",
           "for key, value in settings.items():",
           "\"max_tokens\": 4096, \"input_tokens\": 1234, \"output_tokens\": 56",
           "token_type: \"Bearer\"",
           "api_version: 2024-01-01",
           "const apiKeyHeader = 'X-Api-Key';",
           "password: ${{ secrets.DB_PASSWORD }}",
           "-e POSTGRES_PASSWORD=$POSTGRES_PASSWORD",
           "echo \"$CR_PAT\" | docker login ghcr.io -u octocat --password-stdin",
           "Authorization: Bearer abcdefghijk",
           "WWW-Authenticate: Basic realm=files",
           // hashes in commit lists, UUIDs of sessions, paths and URLs without credentials
           "a1b2c3d Fix token refresh when the session expires (#123)",
           "commit 3f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a",
           "9fceb02 Move the secret store behind the keyring layer",
           "session 3f1c2a4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b resumed",
           "\"sessionId\": \"0199a3c2-7b1e-7f00-9c4d-2e6f8a0b1c3d\"",
           "/home/dev/projects/secret-santa/src/main.rs",
           "~/.ssh/id_ed25519.pub",
           "src/auth/token_store.rs:42:7",
           "https://docs.github.com/en/authentication/keeping-your-account-and-data-secure/managing-your-personal-access-tokens",
           "http://localhost:5173/login?next=/settings",
           "ssh://git@github.com/org/repo.git",
       }) {
    EXPECT_EQ(mask_credentials(text), text);
  }
}

}  // namespace
}  // namespace tolvane::platform

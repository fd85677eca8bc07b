#include "activity/change_context.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/support/git_repo.h"
#include "tests/support/secret_samples.h"

namespace tolvane::activity {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using testing::GitRepo;

TEST(SafeSource, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"src/main.rs", true},
      {"web/App.TSX", true},  // the extension is compared lower-cased
      {"README.md", true},
      {"id_rsa.md", true},    // only the exact key file names are refused
      {"a/b/c/style.css", true},
      {".env", false},
      {".env.ts", false},
      {".github/workflows/ci.js", false},  // below a hidden folder
      {"config/secrets.ts", false},
      {"config/MySecret/x.ts", false},
      {"aws-credentials.py", false},
      {"keys/id_rsa", false},
      {"keys/id_ed25519", false},
      {"notes.txt", false},
      {"Makefile", false},
      {"archive.tar.gz", false},
      {"noext.", false},
      {"node_modules/x/index.js", false},  // denied folder
      {"../escape.ts", false},
      {"/abs/path.ts", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(safe_source(path), expected) << path;
}

TEST(Redact, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain\ntext", "plain\ntext"},
      {"Authorization: Bearer abc.def", "[sensitive-looking line omitted]"},
      {"const PASSWORD = 'x';", "[sensitive-looking line omitted]"},
      {"let keyboard = new Keyboard();", "let keyboard = new Keyboard();"},
      {"api_key=1\napiKey: 2\nAPI-KEY 3", "[sensitive-looking line omitted]\n[sensitive-looking line omitted]\n"
                                           "[sensitive-looking line omitted]"},
      {"token = 'sk-ant-api03-xyz'", "[sensitive-looking line omitted]"},
      {"gh = ghp_0123456789abcdef", "[sensitive-looking line omitted]"},
      {"oauth.access_token = t\nrefresh_token: r", "[sensitive-looking line omitted]\n[sensitive-looking line omitted]"},
      {"client_secret: s", "[sensitive-looking line omitted]"},
      {"bearer", "bearer"},  // the marker carries its trailing blank
      {"crlf\r\nlines\r\n", "crlf\nlines"},
      {"trailing\n", "trailing"},
      {"", ""},
      {"a\n\nb", "a\n\nb"},
      // Every line of a private key block goes, not only the marked first and last ones.
      {"before\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\nQUJDRA==\n"
       "-----END OPENSSH PRIVATE KEY-----\nafter",
       "before\n[sensitive-looking line omitted]\n[sensitive-looking line omitted]\n[sensitive-looking line omitted]\n"
       "[sensitive-looking line omitted]\nafter"},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\nx\n"
       "-----BEGIN EC PRIVATE KEY-----\nMHcC\n-----END EC PRIVATE KEY-----",
       "[sensitive-looking line omitted]\n[sensitive-looking line omitted]\n[sensitive-looking line omitted]\nx\n"
       "[sensitive-looking line omitted]\n[sensitive-looking line omitted]\n[sensitive-looking line omitted]"},
      {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
       "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"},
      {"-----BEGIN PRIVATE KEY-----\ncut off here", "[sensitive-looking line omitted]\n[sensitive-looking line omitted]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(redact(text), expected) << text;
}

// Lines without a marker still go through the credential mask the history uses.
TEST(Redact, MasksCredentialsInTheLinesItKeeps) {
  const std::pair<std::string, std::string> cases[] = {
      {"const stripe = new Stripe(\"sk_live_51HcXyZabcdefghijKLMNOP0123\");",
       "const stripe = new Stripe(\"[credential redacted]\");"},
      {"hub_login(\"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\")", "hub_login(\"[credential redacted]\")"},
      {"token = \"4c1d8e2f9a7b6c5d4e3f2a1b0c9d8e7f\"", "token = \"[credential redacted]\""},
      {"+DATABASE_URL=postgres://app:Pw9x!q2z@db.internal/orders", "+DATABASE_URL=postgres://app:[credential redacted]@db.internal/orders"},
      {"webhook: https://hooks.slack.com/services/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",
       "webhook: https://hooks.slack.com/services/[credential redacted]"},
      {"Run the risk-assessment-framework tests", "Run the risk-assessment-framework tests"},
      {"if (token != nil) { refresh(token) }", "if (token != nil) { refresh(token) }"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(redact(text), expected) << text;
}

TEST(Redact, MasksTheSampleSecretsOfAPublicRuleSet) {
  const auto samples = testing::secret_samples();
  ASSERT_GE(samples.size(), 3000u) << "secret_samples.tsv was not found or is short";
  std::size_t masked = 0;
  for (const auto& sample : samples) {
    const std::string out = redact(sample.line);
    if (out.find(sample.secret) == std::string::npos) ++masked;
    else std::printf("  shown: %s / %s: %s\n", sample.rule.c_str(), sample.shape.c_str(), out.c_str());
  }
  const double share = static_cast<double>(masked) / static_cast<double>(samples.size());
  std::printf("masked in the change context: %.1f %% of %zu samples\n", 100 * share, samples.size());
  EXPECT_GE(share, 0.95);
}

TEST(ReadSourceExcerpt, Table) {
  testing::TempDir dir;
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"short text", "hello\n", "hello\n"},
      {"empty file", "", ""},
      {"the first 4000 bytes", std::string(5000, 'a'), std::string(4000, 'a')},
      {"exactly 4000 bytes", std::string(4000, 'b'), std::string(4000, 'b')},
      // The limit falls after the first byte of the euro sign: the partial character goes.
      {"cut inside a character", std::string(3999, 'c') + euro + "tail", std::string(3999, 'c')},
      {"cut right after a character", std::string(3997, 'd') + euro + "tail", std::string(3997, 'd') + euro},
      {"not UTF-8", "caf\xE9 au lait", std::nullopt},
      {"invalid near the cut", std::string(3998, 'e') + "\xFF" + "zzz", std::nullopt},
      {"file ending in half a character", "ends in " + euro.substr(0, 2), std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto path = dir / ("f" + std::to_string(n++) + ".ts");
    testing::write_file(path, c.bytes);
    EXPECT_EQ(read_source_excerpt(path), c.expected) << c.name;
  }

  // Neither a link nor a FIFO is read; the FIFO never blocks.
  testing::write_file(dir / "real.ts", "real");
  std::filesystem::create_symlink(dir / "real.ts", dir / "link.ts");
  ASSERT_EQ(::mkfifo((dir / "pipe.ts").c_str(), 0600), 0);
  EXPECT_EQ(read_source_excerpt(dir / "link.ts"), std::nullopt);
  EXPECT_EQ(read_source_excerpt(dir / "pipe.ts"), std::nullopt);
  EXPECT_EQ(read_source_excerpt(dir / "missing.ts"), std::nullopt);
  EXPECT_EQ(read_source_excerpt(dir.path()), std::nullopt);
}

const ChangeExcerpt* excerpt_of(const ChangeContext& context, std::string_view path) {
  for (const auto& excerpt : context.excerpts) {
    if (excerpt.path == path) return &excerpt;
  }
  return nullptr;
}

TEST(ReadChangeContext, DiffsForTrackedChangesAndSourceForTheRest) {
  GitRepo repo;
  repo.write("src/app.ts", "export const a = 1;\nconst password = 'x';\nexport const b = 2;\n");
  repo.write("src/removed.py", "print('bye')\n");
  repo.write(".env", "TOKEN=1\n");
  repo.write("config/secrets.ts", "export const s = 1;\n");
  repo.commit_all("first");
  repo.write("src/app.ts", "export const a = 10;\nconst password = 'x';\nexport const b = 2;\n");
  std::filesystem::remove(repo / "src/removed.py");
  repo.write("src/new.go", "package main\r\n\r\nfunc main() {}\r\n");
  repo.write(".env", "TOKEN=2\n");
  repo.write("config/secrets.ts", "export const s = 2;\n");

  Runtime runtime(2, 2);
  auto context = read_change_context(repo.text(), runtime);
  ASSERT_TRUE(context.ok()) << context.error();

  const ChangeExcerpt* app = excerpt_of(*context, "src/app.ts");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->kind, DIFF_EXCERPT);
  EXPECT_NE(app->text.find("+export const a = 10;"), std::string::npos) << app->text;
  EXPECT_NE(app->text.find("[sensitive-looking line omitted]"), std::string::npos) << app->text;
  EXPECT_EQ(app->text.find("password"), std::string::npos) << app->text;

  const ChangeExcerpt* removed = excerpt_of(*context, "src/removed.py");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->kind, DIFF_EXCERPT);
  EXPECT_NE(removed->text.find("-print('bye')"), std::string::npos) << removed->text;

  const ChangeExcerpt* added = excerpt_of(*context, "src/new.go");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->kind, SOURCE_EXCERPT);
  EXPECT_EQ(added->text, "package main\n\nfunc main() {}");

  EXPECT_FALSE(excerpt_of(*context, ".env"));
  EXPECT_FALSE(excerpt_of(*context, "config/secrets.ts"));
  const std::size_t listed = context->snapshot.files.size();
  EXPECT_EQ(context->omitted, listed - context->excerpts.size());

  auto json = to_json(*context);
  EXPECT_EQ(json["excerpts"].size(), context->excerpts.size());
  EXPECT_EQ(json["omitted"], context->omitted);
  EXPECT_TRUE(json["snapshot"]["fingerprint"].is_string());
}

// What the review request would carry: no credential of a changed or new file, in a diff or
// in a source excerpt, only its mask.
TEST(ReadChangeContext, TheContextSentHoldsNoCredential) {
  GitRepo repo;
  repo.write("src/billing.ts", "export const currency = 'EUR';\n");
  repo.write("src/models.py", "print('models')\n");
  repo.commit_all("first");
  const std::string pasted = "ghp_R8x2Lq9Vm4Nk7Pt3Bz6Yc1Wd5Hs0Jf8Ga2Ke";
  repo.write("README.md", "CI notes\n");
  repo.commit_all("Use the CI account (GH_TOKEN=" + pasted + ")");
  const std::string stripe = "sk_live_51HcXyZabcdefghijKLMNOP0123";
  const std::string hugging_face = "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";
  const std::string token = "4c1d8e2f9a7b6c5d4e3f2a1b0c9d8e7f";
  repo.write("src/billing.ts", "export const currency = 'EUR';\nconst stripe = new Stripe('" + stripe + "');\n");
  repo.write("src/models.py", "HUB = '" + hugging_face + "'\ntoken = \"" + token + "\"\nprint(HUB)\n");

  Runtime runtime(2, 2);
  auto context = read_change_context(repo.text(), runtime);
  ASSERT_TRUE(context.ok()) << context.error();
  const ChangeExcerpt* billing = excerpt_of(*context, "src/billing.ts");
  const ChangeExcerpt* models = excerpt_of(*context, "src/models.py");
  ASSERT_TRUE(billing && models);
  EXPECT_EQ(billing->kind, DIFF_EXCERPT);
  EXPECT_NE(billing->text.find("+const stripe = new Stripe('[credential redacted]');"), std::string::npos) << billing->text;
  EXPECT_NE(models->text.find("+HUB = '[credential redacted]'\n+token = \"[credential redacted]\"\n+print(HUB)"), std::string::npos)
      << models->text;
  ASSERT_FALSE(context->snapshot.git.recent_commits.empty());
  EXPECT_EQ(context->snapshot.git.recent_commits.front().message, "Use the CI account (GH_TOKEN=[credential redacted])");

  const std::string sent = to_json(*context).dump();
  for (const std::string& secret : {stripe, hugging_face, token, pasted}) EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
}

TEST(ReadChangeContext, AFolderInsideALargerWorkTreeGetsItsOwnDiffs) {
  GitRepo repo;
  repo.write("packages/app/src/x.ts", "export const x = 1;\n");
  repo.write("packages/lib/y.ts", "export const y = 1;\n");
  repo.commit_all("first");
  repo.write("packages/app/src/x.ts", "export const x = 2;\n");
  repo.write("packages/lib/y.ts", "export const y = 2;\n");
  Runtime runtime(1, 1);
  auto context = read_change_context((repo / "packages/app").string(), runtime);
  ASSERT_TRUE(context.ok()) << context.error();
  ASSERT_EQ(context->excerpts.size(), 1u);
  EXPECT_EQ(context->excerpts[0].path, "src/x.ts");
  EXPECT_EQ(context->excerpts[0].kind, DIFF_EXCERPT);
  EXPECT_NE(context->excerpts[0].text.find("+export const x = 2;"), std::string::npos) << context->excerpts[0].text;
  EXPECT_EQ(context->omitted, 0u);
}

TEST(ReadChangeContext, AnEmptyDiffFallsBackToTheSource) {
  GitRepo repo;
  repo.write("a.ts", "export const a = 1;\n");
  repo.commit_all("first");
  // A staged change undone in the work tree: Git reports "MM", the diff against HEAD is empty.
  repo.write("a.ts", "export const a = 2;\n");
  repo.git("add a.ts");
  repo.write("a.ts", "export const a = 1;\n");
  Runtime runtime(1, 1);
  auto context = read_change_context(repo.text(), runtime);
  ASSERT_TRUE(context.ok()) << context.error();
  ASSERT_EQ(context->snapshot.files.size(), 1u);
  EXPECT_EQ(context->snapshot.files[0].status, "MM");
  ASSERT_EQ(context->excerpts.size(), 1u);
  EXPECT_EQ(context->excerpts[0].kind, SOURCE_EXCERPT);
  EXPECT_EQ(context->excerpts[0].text, "export const a = 1;");
}

TEST(ReadChangeContext, WithoutCommitsEveryFileGetsASourceExcerpt) {
  GitRepo repo;
  repo.write("a.ts", "a\n");
  repo.write("b.md", "# b\n");
  repo.git("add a.ts");  // staged, but there is no HEAD to diff against
  Runtime runtime(1, 1);
  auto context = read_change_context(repo.text(), runtime);
  ASSERT_TRUE(context.ok()) << context.error();
  ASSERT_EQ(context->excerpts.size(), 2u);
  for (const auto& excerpt : context->excerpts) EXPECT_EQ(excerpt.kind, SOURCE_EXCERPT) << excerpt.path;
  EXPECT_EQ(context->omitted, 0u);
}

TEST(ReadChangeContext, OnlySixFilesAreTried) {
  GitRepo repo;
  // Eight safe files, newest first f0..f7; the first two are not UTF-8 and yield nothing.
  const auto now = now_ms() / 1000;
  for (int i = 0; i < 8; ++i) {
    const auto path = repo / ("f" + std::to_string(i) + ".ts");
    testing::write_file(path, i < 2 ? "\xFF\xFE" : "x");
    testing::set_mtime(path, now - 60 - i);
  }
  Runtime runtime(1, 1);
  auto context = read_change_context(repo.text(), runtime);
  ASSERT_TRUE(context.ok()) << context.error();
  ASSERT_EQ(context->snapshot.files.size(), 8u);
  std::vector<std::string> paths;
  for (const auto& excerpt : context->excerpts) paths.push_back(excerpt.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"f2.ts", "f3.ts", "f4.ts", "f5.ts"}));
  EXPECT_EQ(context->omitted, 4u);
}

TEST(ReadChangeContext, LinksAreNeverFollowed) {
  GitRepo repo;
  testing::TempDir outside;
  testing::write_file(outside / "secret-free.ts", "outside the project\n");
  std::filesystem::create_symlink(outside / "secret-free.ts", repo / "link.ts");
  std::filesystem::create_directory_symlink(outside.path(), repo / "linked");
  repo.write("inside.ts", "inside\n");
  Runtime runtime(1, 1);
  auto context = read_change_context(repo.text(), runtime);
  ASSERT_TRUE(context.ok()) << context.error();
  ASSERT_EQ(context->excerpts.size(), 1u);
  EXPECT_EQ(context->excerpts[0].path, "inside.ts");
  for (const auto& excerpt : context->excerpts) {
    EXPECT_EQ(excerpt.text.find("outside the project"), std::string::npos) << excerpt.path;
  }
}

TEST(ReadChangeContext, TheSnapshotsErrorIsTheCommandsError) {
  testing::TempDir dir;
  Runtime runtime(1, 1);
  auto context = read_change_context((dir / "missing").string(), runtime);
  ASSERT_FALSE(context.ok());
  EXPECT_EQ(context.error(), git::FOLDER_MISSING);
}

}  // namespace
}  // namespace tolvane::activity

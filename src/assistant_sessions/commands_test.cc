#include "assistant_sessions/commands.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "assistant_sessions/claude_folder.h"
#include "assistant_sessions/history_fixtures.h"
#include "assistant_sessions/local_activity.h"
#include "git/git_cache.h"
#include "lib/app_config.h"
#include "app/invoke.h"
#include "fuzz/framing.h"
#include "fuzz/seeds.h"
#include "tests/support/temp_dir.h"

namespace tolvane::assistant_sessions {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

constexpr const char* PRIVACY_OFF =
    "Local assistant history is off. Enable it in Settings → Privacy to read this project's Claude Code and Codex "
    "conversations.";

class ActivityCommand : public ::testing::Test {
 protected:
  ActivityCommand()
      : runtime(1, 2),
        app{app_config(), dir / "config", cache, runtime, {}},
        home(dir / "home"),
        project((dir / "home/code/app").string()),
        home_env("HOME", home.string()),
        codex_env("CODEX_HOME", std::nullopt),
        claude_env("CLAUDE_CONFIG_DIR", std::nullopt) {
    fs::create_directories(app.config_dir);
    fs::create_directories(project);
  }

  void allow_history(bool on = true) {
    testing::write_file(app.config_dir / "privacy.json",
                        std::string("{\"assistant_history\":") + (on ? "true" : "false") + "}");
  }

  Result<Json> call(const Json& args) { return get_assistant_activity(Args(args), app); }
  Result<Json> call_latest() { return call(Json{{"projectPath", project}, {"sessionId", nullptr}}); }

  testing::TempDir dir;
  git::GitCache cache;
  Runtime runtime;
  App app;
  fs::path home;
  std::string project;
  ScopedEnv home_env, codex_env, claude_env;
};

TEST_F(ActivityCommand, ChecksPrivacyThenHomeThenTheProjectFolder) {
  struct Case {
    std::string privacy;  // the file's content; empty: no file
    std::optional<std::string> home;
    bool project_exists;
    std::string expected;
  } cases[] = {
      {"", std::nullopt, false, PRIVACY_OFF},
      {R"({"assistant_history":false,"ai_requests":true})", std::nullopt, false, PRIVACY_OFF},
      {"{", std::nullopt, false, "Privacy settings could not be read. Review them in Settings."},
      {R"({"assistant_history":true})", std::nullopt, false, "The home folder is unavailable."},
      {R"({"assistant_history":true})", "", false, "The home folder is unavailable."},
      {R"({"assistant_history":true})", home.string(), false,
       "The project folder is unavailable. Move it back to " + project + "-missing before reading assistant history; a "
       "project's folder cannot be changed, but a folder kept elsewhere can be added as a new project."},
  };
  // Both history variables set do not make up for a missing home folder.
  ScopedEnv codex("CODEX_HOME", (dir / "codex").string());
  ScopedEnv claude("CLAUDE_CONFIG_DIR", (dir / "claude").string());
  for (const Case& c : cases) {
    fs::remove(app.config_dir / "privacy.json");
    if (!c.privacy.empty()) testing::write_file(app.config_dir / "privacy.json", c.privacy);
    ScopedEnv home_case("HOME", c.home);
    auto result = call(Json{{"projectPath", c.project_exists ? project : project + "-missing"}});
    ASSERT_FALSE(result.ok()) << c.privacy;
    EXPECT_EQ(result.error(), c.expected) << c.privacy;
  }
}

TEST_F(ActivityCommand, AnswersWithTheWholeRecordForCodex) {
  allow_history();
  fs::path file = home / ".codex/sessions/2025/06/01/rollout-2025-06-01T10-00-00-0199.jsonl";
  write_jsonl(file, {codex_meta(project, "0199", "vscode"), codex_turn_context(project),
                     codex_response_message("user", "Run the tests"),
                     codex_item({{"type", "CommandExecution"}, {"id", "item_1"}, {"command", Json::array({"make", "test"})},
                                 {"aggregated_output", "password=hunter2 ok"}, {"exit_code", 2}})});
  set_modified_ms(file, 1'750'000'000'123);
  auto result = call_latest();
  ASSERT_TRUE(result.ok()) << result.error();
  const Json& r = *result;
  EXPECT_EQ(r.size(), 6u);
  EXPECT_GT(r["checked_at_ms"].get<std::uint64_t>(), 1'750'000'000'000u);
  EXPECT_EQ(r["sessions"], Json::parse(R"([{"id":"codex:rollout-2025-06-01T10-00-00-0199","provider":"codex",
      "source":"VS Code","started_at":"2025-06-01T09:59:58.000Z","modified_at_ms":1750000000123}])"));
  EXPECT_EQ(r["selected_session_id"], "codex:rollout-2025-06-01T10-00-00-0199");
  EXPECT_EQ(r["entries"], Json::parse(R"([
      {"id":"2025-06-01T10:00:00Z:2","timestamp":"2025-06-01T10:00:00Z","kind":"user","title":"You",
       "text":"Run the tests","status":null},
      {"id":"item_1","timestamp":"2025-06-01T10:00:00Z","kind":"action","title":"Command",
       "text":"make test\n\n[credential redacted] ok","status":"Exit code 2"}])"));
  EXPECT_EQ(r["warnings"], Json::array());
  EXPECT_EQ(r["sources"], Json::parse(R"([{"provider":"codex","state":"available"},
                                          {"provider":"claude","state":"not_found"}])"));
}

TEST_F(ActivityCommand, MasksEveryKindOfCredentialInWhatItSends) {
  allow_history();
  struct Sample {
    std::string text;    // as the session recorded it
    std::string shown;   // as the reply carries it
    std::string secret;  // what must not appear anywhere in the reply
  } samples[] = {
      {"sk-ant-api03-AbCdEf0123456789_xyz-Q", "[credential redacted]", "AbCdEf0123456789_xyz"},
      {"ghp_0123456789abcdefABCDEF", "[credential redacted]", "0123456789abcdefABCDEF"},
      {"Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123", "Authorization: [credential redacted]", "abcdefghijklmnopqrstuvwxyz0123"},
      {"api_key=k3y-value-123", "[credential redacted]", "k3y-value-123"},
      {"sk_live_51HcXyZabcdefghijKLMNOP0123", "[credential redacted]", "51HcXyZabcdefghijKLMNOP0123"},
      {"rk_test_abcdefghij0123456789", "[credential redacted]", "abcdefghij0123456789"},
      {"xoxb-123456789012-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx", "[credential redacted]", "AbCdEfGhIjKlMnOpQrStUvWx"},
      {"xoxp-1234-5678-abcdefgh", "[credential redacted]", "5678-abcdefgh"},
      {"aws_access_key_id = AKIAIOSFODNN7EXAMPLE", "aws_access_key_id = [credential redacted]", "IOSFODNN7EXAMPLE"},
      {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "aws_[credential redacted]",
       "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA75s3cr3tk3yMat3r1al\n-----END RSA PRIVATE KEY-----",
       "[credential redacted]", "MIIEpAIBAAKCAQEA75s3cr3tk3yMat3r1al"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n-----END OPENSSH PRIVATE KEY-----",
       "[credential redacted]", "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ"},
      {"-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBGPgpKeyMaterial\n-----END PGP PRIVATE KEY BLOCK-----",
       "[credential redacted]", "lQOYBGPgpKeyMaterial"},
      {"DATABASE_URL=postgres://admin:hunter2secret@host/db", "DATABASE_URL=postgres://admin:[credential redacted]@host/db",
       "hunter2secret"},
      {"npm_a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8", "[credential redacted]", "a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8"},
      {"AIzaSyA-1234567890abcdefghijklmnopqrstu", "[credential redacted]", "SyA-1234567890abcdefghijklmnopqrstu"},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJlU2VjcmV0", "[credential redacted]", "c2lnbmF0dXJlU2VjcmV0"},
      {"glpat-AbCdEfGhIjKlMnOpQrSt", "[credential redacted]", "AbCdEfGhIjKlMnOpQrSt"},
      {"SK0123456789abcdef0123456789abcdef", "[credential redacted]", "0123456789abcdef0123456789abcdef"},
      {"SG.abcdefghijklmnopqrstuv.abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG", "[credential redacted]",
       "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"},
  };
  // Claude Code: one reply per sample, and a tool result whose key block runs past the
  // length an entry keeps.
  std::vector<Json> records;
  int n = 0;
  for (const Sample& sample : samples) {
    records.push_back(claude_record("assistant", "a" + std::to_string(n++), project, "Found: " + sample.text));
  }
  std::string long_output = std::string(5950, '.') + "\n-----BEGIN EC PRIVATE KEY-----\n";
  for (int line = 0; line < 10; ++line) long_output += "MHcCAQEEIKeyMaterialThatRunsPastTheCap" + std::to_string(line) + "\n";
  long_output += "-----END EC PRIVATE KEY-----\n";
  records.push_back(claude_record("assistant", "t1", project,
                                  Json::array({{{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "Bash"},
                                                {"input", {{"command", "cat deploy/key.pem"}}}}})));
  records.push_back(claude_record(
      "user", "t2", project, Json::array({{{"type", "tool_result"}, {"tool_use_id", "toolu_1"}, {"content", long_output}}})));
  const fs::path claude_file = home / ".claude/projects" / claude_folder_name(fs::canonical(project).string()) / "c1.jsonl";
  write_jsonl(claude_file, records);
  set_modified_ms(claude_file, 1'750'000'002'000);

  // Codex: a shell call whose recorded output, JSON text, holds a key block and a URL's password.
  const fs::path codex_file = home / ".codex/sessions/2025/06/01/rollout-x1.jsonl";
  const Json output{{"output", "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANcodexKeyBody\n-----END PRIVATE KEY-----\n"
                               "redis://:s3cr3tRedisPass@cache:6379/0\n"},
                    {"metadata", {{"exit_code", 0}, {"duration_seconds", 0.1}}}};
  write_jsonl(codex_file,
              {codex_meta(project, "x1"), codex_turn_context(project),
               Json{{"timestamp", "2025-06-01T10:00:01Z"},
                    {"type", "response_item"},
                    {"payload",
                     {{"type", "function_call"}, {"name", "shell"}, {"call_id", "c1"},
                      {"arguments", R"({"command":["bash","-lc","cat .env; echo $STRIPE=sk_live_51HcXyZabcdefghijKLMNOP0123"]})"}}}},
               Json{{"timestamp", "2025-06-01T10:00:02Z"},
                    {"type", "response_item"},
                    {"payload", {{"type", "function_call_output"}, {"call_id", "c1"}, {"output", output.dump()}}}}});
  set_modified_ms(codex_file, 1'750'000'001'000);
  for (const auto& [provider, file] : {std::pair{"claude", claude_file}, std::pair{"codex", codex_file}}) {
    fuzz::keep_seed("history_window", fuzz::frame_history(provider, false, project, testing::read_file(file)));
  }

  auto claude = call_latest();
  ASSERT_TRUE(claude.ok()) << claude.error();
  const Json& entries = (*claude)["entries"];
  ASSERT_EQ(entries.size(), std::size(samples) + 2);
  for (std::size_t i = 0; i < std::size(samples); ++i) {
    EXPECT_EQ(entries[i]["text"], "Found: " + samples[i].shown) << samples[i].text;
  }
  EXPECT_EQ(entries[std::size(samples) + 1]["text"], std::string(5950, '.') + "\n[credential redacted]\n");

  auto codex = call(Json{{"projectPath", project}, {"sessionId", "codex:rollout-x1"}});
  ASSERT_TRUE(codex.ok()) << codex.error();
  EXPECT_EQ((*codex)["entries"], Json::parse(R"([
      {"id":"function_call:c1","timestamp":"2025-06-01T10:00:01Z","kind":"action","title":"shell",
       "text":"cat .env; echo $STRIPE=[credential redacted]","status":"Requested"},
      {"id":"function_call_output:c1","timestamp":"2025-06-01T10:00:02Z","kind":"result","title":"Tool result",
       "text":"[credential redacted]\nredis://:[credential redacted]@cache:6379/0\n","status":"Exit code 0"}])"));

  const std::string sent = claude->dump() + codex->dump();
  for (const Sample& sample : samples) EXPECT_EQ(sent.find(sample.secret), std::string::npos) << sample.secret;
  for (const char* secret : {"KeyMaterialThatRunsPastTheCap", "codexKeyBody", "s3cr3tRedisPass"}) {
    EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ActivityCommand, AnswersForClaudeCodeAndSelectsBySessionId) {
  allow_history();
  for (int i = 0; i < 21; ++i) {
    fs::path file = home / ".claude/projects/-home-code-app" / ("s" + std::to_string(i) + ".jsonl");
    Json first = claude_record("user", "u" + std::to_string(i), project, "question " + std::to_string(i));
    write_jsonl(file, {first, claude_record("assistant", "a" + std::to_string(i), project, "answer")});
    set_modified_ms(file, 1'750'000'000'000 + i * 1000);
  }
  auto chosen = call(Json{{"projectPath", project}, {"sessionId", "claude:s5"}});
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_EQ((*chosen)["selected_session_id"], "claude:s5");
  EXPECT_EQ((*chosen)["sessions"].size(), 20u);
  EXPECT_EQ((*chosen)["sessions"][0]["id"], "claude:s20");
  EXPECT_EQ((*chosen)["sessions"][0]["started_at"], "2025-06-01T10:00:00Z");
  ASSERT_EQ((*chosen)["entries"].size(), 2u);
  EXPECT_EQ((*chosen)["entries"][0]["text"], "question 5");
  EXPECT_EQ((*chosen)["entries"][1]["title"], "Claude Code");
  EXPECT_EQ((*chosen)["warnings"], Json::array({"Showing the 20 most recently modified matching conversations."}));

  // The 21st newest is no longer offered.
  auto oldest = call(Json{{"projectPath", project}, {"sessionId", "claude:s0"}});
  ASSERT_FALSE(oldest.ok());
  EXPECT_EQ(oldest.error(), "This conversation is no longer available in the project's recent local history.");
}

TEST_F(ActivityCommand, EmptyHistoryVariablesCountAsUnset) {
  allow_history();
  write_jsonl(home / ".codex/sessions/a.jsonl", {codex_meta(project, "a")});
  write_jsonl(home / ".claude/projects/p/b.jsonl", {claude_record("user", "u", project, "hi")});
  ScopedEnv codex("CODEX_HOME", "");
  ScopedEnv claude("CLAUDE_CONFIG_DIR", "");
  auto result = call_latest();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ((*result)["sessions"].size(), 2u);
  EXPECT_EQ((*result)["sources"], Json::parse(R"([{"provider":"codex","state":"available"},
                                                  {"provider":"claude","state":"available"}])"));
}

TEST_F(ActivityCommand, ACodexHomeWithoutSessionsStillSearchesClaudeCode) {
  allow_history();
  fs::create_directories(dir / "codex-home");
  write_jsonl(dir / "claude-config/projects/p/b.jsonl", {claude_record("user", "u", project, "hi")});
  ScopedEnv codex("CODEX_HOME", (dir / "codex-home").string());
  ScopedEnv claude("CLAUDE_CONFIG_DIR", (dir / "claude-config").string());
  auto result = call_latest();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ((*result)["sessions"][0]["id"], "claude:b");
  EXPECT_EQ((*result)["sources"], Json::parse(R"([{"provider":"codex","state":"not_found"},
                                                  {"provider":"claude","state":"available"}])"));
}

TEST_F(ActivityCommand, NothingMatchingGivesAnEmptyResult) {
  allow_history();
  auto result = call_latest();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ((*result)["sessions"], Json::array());
  EXPECT_EQ((*result)["entries"], Json::array());
  EXPECT_EQ((*result)["selected_session_id"], nullptr);
  EXPECT_EQ((*result)["warnings"], Json::array());
}

TEST_F(ActivityCommand, AnswersThroughTheCommandHandler) {
  allow_history();
  write_jsonl(home / ".claude/projects/p/b.jsonl", {claude_record("user", "u", project, "hi")});
  CommandHandler handler(app, Acl::built_in());
  auto invoke = [&](const Json& args) {
    std::promise<Result<Json>> reply;
    auto future = reply.get_future();
    handler.invoke("get_assistant_activity", args, [&reply](Result<Json> r) { reply.set_value(std::move(r)); });
    return future.get();
  };
  auto answered = invoke(Json{{"projectPath", project}});
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ((*answered)["selected_session_id"], "claude:b");

  auto wrong = invoke(Json{{"projectPath", project}, {"sessionId", 7}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(),
            "invalid args `sessionId` for command `get_assistant_activity`: invalid type: integer `7`, expected a string");
  auto missing = invoke(Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `projectPath` for command `get_assistant_activity`: command get_assistant_activity missing "
            "required key projectPath");
}

TEST(HistoryRead, GivesUpAtTheDeadlineAndRefusesWhileHungReadsPileUp) {
  Runtime runtime(1, HISTORY_READS_RUNNING_LIMIT + 2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto hung = [released]() -> Result<AssistantActivity> {
    released.wait();  // stands for a stat that never returns
    return AssistantActivity{};
  };
  for (int i = 0; i < HISTORY_READS_RUNNING_LIMIT; ++i) {
    auto r = run_history_read(runtime, hung, std::chrono::milliseconds(20));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), HISTORY_READ_TIMEOUT);
  }
  // The pool is not handed more work while those still hold their threads.
  bool ran = false;
  auto refused = run_history_read(runtime, [&ran]() -> Result<AssistantActivity> {
    ran = true;
    return AssistantActivity{};
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), HISTORY_READ_TIMEOUT);
  EXPECT_FALSE(ran);

  release.set_value();
  Result<AssistantActivity> again = fail("not tried");
  for (int tries = 0; tries < 500 && !again.ok(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    again = run_history_read(runtime, [] { return Result<AssistantActivity>(AssistantActivity{}); });
  }
  EXPECT_TRUE(again.ok());

  auto thrown = run_history_read(runtime, []() -> Result<AssistantActivity> { throw std::runtime_error("pool failure"); });
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "pool failure");
}

}  // namespace
}  // namespace tolvane::assistant_sessions

#include "claude/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "claude/api_base.h"
#include "claude/messages_api.h"
#include "git/git_cache.h"
#include "keychain/keychain.h"
#include "tests/support/keyring_session.h"
#include "tests/support/messages_api_stub.h"
#include "tests/support/temp_dir.h"

namespace tolvane::claude {
namespace {

using testing::MessagesApiStub;
using testing::StubReply;

constexpr std::string_view kAiOn = R"({"assistant_history":false,"ai_requests":true,"welcome_seen":true})";
constexpr std::string_view kAiOff = R"({"assistant_history":true,"ai_requests":false,"welcome_seen":true})";
constexpr std::string_view kStoredKey = "sk-ant-stored-0123456789";

std::string reply_with_text(std::string_view text) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
              {"stop_reason", "end_turn"},
              {"usage", {{"input_tokens", 20}, {"output_tokens", 2}}},
              {"model", "claude-haiku-4-5-20991231"}}
      .dump();
}

Json user_says(std::string_view text) { return Json::array({Json{{"role", "user"}, {"content", text}}}); }

// Each test has its own keyring entry, configuration folder and stand-in; the build's
// API base points at a closed loopback port, so only the override can reach the stand-in.
class ClaudeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::in_keyring_session());
    service_ = testing::unique_keyring_service("claude");
    config_.bundle_identifier = service_;
    config_.api_base = "https://127.0.0.1:1";
    ::setenv(kApiBaseOverrideVariable, stub_.base().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(kApiBaseOverrideVariable);
    (void)platform::delete_credential(keychain::entry(config_));
  }

  void privacy(std::string_view text) { testing::write_file(dir_ / "privacy.json", text); }
  void store_key(std::string_view key) {
    ASSERT_TRUE(platform::store_credential(keychain::entry(config_), key));
  }

  Result<Json> run(Result<Json> (*command)(const Args&, App&), const Json& args) {
    App app{config_, dir_.path(), cache_, runtime_, {}};
    return command(Args(args), app);
  }

  std::string service_;
  AppConfig config_;
  testing::TempDir dir_;
  git::GitCache cache_;
  Runtime runtime_{1, 1};
  MessagesApiStub stub_;
};

TEST_F(ClaudeCommands, CallClaudeChecksInOrderAndSendsNothingWhenRefused) {
  struct Case {
    std::string name;
    std::optional<std::string_view> privacy_file;  // nullopt: no file
    std::optional<std::string_view> key;           // nullopt: none stored
    Json args;
    std::string_view message;
  };
  const Json bad_request = {{"messages", Json::array({Json{{"role", "User"}, {"content", "hi"}}})},
                            {"maxTokens", 0}};
  const Case cases[] = {
      {"no preferences yet: AI requests are off", std::nullopt, kStoredKey, {{"messages", user_says("hi")}},
       "AI requests are off. Enable them in Settings → Privacy before sending project context to Anthropic."},
      {"unreadable preferences", "{\"ai_requests\":true", kStoredKey, {{"messages", user_says("hi")}},
       "Privacy settings could not be read. Review them in Settings."},
      {"switch off, even with no key", kAiOff, std::nullopt, bad_request,
       "AI requests are off. Enable them in Settings → Privacy before sending project context to Anthropic."},
      {"no key before an invalid request", kAiOn, std::nullopt, bad_request,
       "No Anthropic API key set. Open Settings to add one."},
      {"supplied limit 0", kAiOn, kStoredKey, {{"messages", user_says("hi")}, {"maxTokens", 0}},
       "Output limit must be between 1 and 16384 tokens."},
      {"oversized with a bad role",
       kAiOn,
       kStoredKey,
       {{"messages", Json::array({Json{{"role", "Assistant"}, {"content", std::string(511'990, 'x')}}})},
        {"system", std::string(11, 's')}},
       "This request is too large. Reduce the selected project context."},
      {"stored key with a line break", kAiOn, "sk-ant\nx-other: 1", {{"messages", user_says("hi")}},
       "API key contains characters that are not allowed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "privacy.json");
    if (c.privacy_file) privacy(*c.privacy_file);
    (void)platform::delete_credential(keychain::entry(config_));
    if (c.key) store_key(*c.key);

    auto result = run(call_claude, c.args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_TRUE(stub_.requests().empty());
  }
}

TEST_F(ClaudeCommands, CallClaudeSendsTheStoredKeyWithDefaultsOrGivenValues) {
  privacy(kAiOn);
  store_key(kStoredKey);
  struct Case {
    Json args;
    std::string body;
    std::string model;
  };
  const Case cases[] = {
      {{{"messages", user_says("Brief me")}, {"system", nullptr}, {"model", nullptr}, {"maxTokens", nullptr}},
       R"({"model":"claude-opus-4-7","max_tokens":4096,"messages":[{"role":"user","content":"Brief me"}]})",
       "claude-opus-4-7"},
      {{{"messages", user_says("Estimate")}, {"system", "Answer in JSON."}, {"model", "claude-haiku-4-5"},
        {"maxTokens", 16384}},
       R"({"model":"claude-haiku-4-5","max_tokens":16384,"system":"Answer in JSON.","messages":[{"role":"user","content":"Estimate"}]})",
       "claude-haiku-4-5"},
  };
  for (const Case& c : cases) {
    stub_.push(StubReply::with_status(200, reply_with_text("Done")));
    auto result = run(call_claude, c.args);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"text", "Done"},
                             {"stop_reason", "end_turn"},
                             {"usage", {{"input_tokens", 20}, {"output_tokens", 2}}},
                             {"model", c.model}}));
    testing::StubRequest sent = stub_.requests().back();
    EXPECT_EQ(sent.target, "/v1/messages");
    EXPECT_EQ(sent.header("x-api-key"), std::string(kStoredKey));
    EXPECT_EQ(sent.body, c.body);
  }
}

TEST_F(ClaudeCommands, CallClaudePassesApiFailuresOnWithoutTheKey) {
  privacy(kAiOn);
  store_key(kStoredKey);
  stub_.push(StubReply::with_status(
      401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key sk-ant-stored-0123456789"}})"));
  auto result = run(call_claude, {{"messages", user_says("hi")}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Anthropic API (authentication_error): invalid x-api-key [redacted]");
}

TEST_F(ClaudeCommands, TestApiKeyPicksTheTypedOrStoredKey) {
  privacy(kAiOn);
  struct Case {
    std::string name;
    Json args;
    std::optional<std::string_view> stored;
    std::string sent_key;     // empty: nothing may be sent
    std::string_view message;  // the refusal when nothing is sent
  };
  const Case cases[] = {
      {"stored key when none is typed", Json::object(), kStoredKey, std::string(kStoredKey), ""},
      {"stored key when the field is null", {{"key", nullptr}}, kStoredKey, std::string(kStoredKey), ""},
      {"stored key when only spaces are typed", {{"key", "   \n"}}, kStoredKey, std::string(kStoredKey), ""},
      {"typed key, trimmed, over the stored one", {{"key", "  sk-ant-typed-key \n"}}, kStoredKey, "sk-ant-typed-key",
       ""},
      {"typed key with nothing stored", {{"key", "sk-ant-typed-key"}}, std::nullopt, "sk-ant-typed-key", ""},
      {"nothing typed or stored", {{"key", " "}}, std::nullopt, "", "No API key provided or stored."},
      {"typed key with a non-ASCII letter", {{"key", "sk-ant-\xC3\xA9"}}, kStoredKey, "",
       "API key contains characters that are not allowed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)platform::delete_credential(keychain::entry(config_));
    if (c.stored) store_key(*c.stored);
    std::size_t before = stub_.requests().size();
    if (!c.sent_key.empty()) stub_.push(StubReply::with_status(200, reply_with_text("\n ok \n")));

    auto result = run(test_api_key, c.args);
    if (c.sent_key.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.message);
      EXPECT_EQ(stub_.requests().size(), before);
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Json("ok"));
    testing::StubRequest sent = stub_.requests().back();
    EXPECT_EQ(sent.header("x-api-key"), c.sent_key);
    EXPECT_EQ(sent.body,
              R"({"model":"claude-haiku-4-5","max_tokens":16,"system":"Respond with exactly one lowercase word.",)"
              R"("messages":[{"role":"user","content":"Reply with the single word: ok"}]})");
    // Testing a typed key never stores it.
    EXPECT_EQ(*keychain::read_api_key(config_),
              c.stored ? std::optional<std::string>(*c.stored) : std::optional<std::string>());
  }
}

TEST_F(ClaudeCommands, TestApiKeyRefusesWhileAiRequestsAreOff) {
  privacy(kAiOff);
  auto result = run(test_api_key, {{"key", "sk-ant-typed-key"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Enable AI requests in Settings → Privacy before testing your key.");
  EXPECT_TRUE(stub_.requests().empty());
}

TEST_F(ClaudeCommands, OverrideThatIsNotAPlainLoopbackBaseIsIgnored) {
  // Pointing at the stand-in, but with a path: not an accepted override. The build's base
  // (a closed loopback port) is used instead, and the stand-in hears nothing.
  ::setenv(kApiBaseOverrideVariable, (stub_.base() + "/elsewhere").c_str(), 1);
  privacy(kAiOn);
  stub_.push(StubReply::with_status(200, reply_with_text("ok")));
  auto result = run(test_api_key, {{"key", "sk-ant-typed-key"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kCouldNotConnect);
  EXPECT_TRUE(stub_.requests().empty());
}

}  // namespace
}  // namespace tolvane::claude

#include "claude/commands.h"

#include <cstdlib>

#include "claude/api_base.h"
#include "claude/messages_api.h"
#include "keychain/api_key.h"
#include "keychain/keychain.h"
#include "privacy/privacy.h"

namespace tolvane::claude {

namespace {

constexpr std::string_view kAiRequestsOff =
    "AI requests are off. Enable them in Settings → Privacy before sending project context to Anthropic.";
constexpr std::string_view kAiRequestsOffForTest = "Enable AI requests in Settings → Privacy before testing your key.";
constexpr std::string_view kNoStoredKey = "No Anthropic API key set. Open Settings to add one.";
constexpr std::string_view kNoKeyToTest = "No API key provided or stored.";

constexpr std::string_view kDefaultModel = "claude-opus-4-7";
constexpr std::uint32_t kDefaultMaxTokens = 4096;

// The key test: the smallest request that shows the key works.
constexpr std::string_view kTestModel = "claude-haiku-4-5";
constexpr std::uint32_t kTestMaxTokens = 16;
constexpr std::string_view kTestSystem = "Respond with exactly one lowercase word.";
constexpr std::string_view kTestMessage = "Reply with the single word: ok";

MessagesApi messages_api(const App& app) {
  const char* base_override = std::getenv(kApiBaseOverrideVariable);
  return MessagesApi{select_api_base(app.config.api_base, base_override),
                     select_timeout(kRequestTimeout, base_override, std::getenv(kTimeoutOverrideVariable))};
}

// Both commands refuse to send anything while AI requests are off, whatever the page believes.
Status require_ai_requests(const App& app, std::string_view refusal) {
  auto privacy = privacy::read(app.config_dir);
  if (!privacy) return std::move(privacy).take_error();
  if (!privacy->ai_requests) return fail(std::string(refusal));
  return {};
}

std::vector<ClaudeMessage> read_messages(const Json& list) {
  std::vector<ClaudeMessage> messages;
  messages.reserve(list.size());
  for (const Json& item : list) {
    messages.push_back({item.at("role").get<std::string>(), item.at("content").get<std::string>()});
  }
  return messages;
}

}  // namespace

Result<Json> call_claude(const Args& args, App& app) {
  TOLVANE_TRY(require_ai_requests(app, kAiRequestsOff));
  auto key = keychain::read_api_key(app.config);
  if (!key) return std::move(key).take_error();
  if (!*key) return fail(std::string(kNoStoredKey));

  CompletionRequest request;
  request.model = args.optional_text("model").value_or(std::string(kDefaultModel));
  request.max_tokens = static_cast<std::uint32_t>(args.optional_whole("maxTokens").value_or(kDefaultMaxTokens));
  request.system = args.optional_text("system");
  request.messages = read_messages(args.raw("messages"));

  auto reply = call_messages_api(messages_api(app), **key, request);
  if (!reply) return std::move(reply).take_error();
  return to_json(*reply);
}

Result<Json> test_api_key(const Args& args, App& app) {
  TOLVANE_TRY(require_ai_requests(app, kAiRequestsOffForTest));
  std::string key;
  std::optional<std::string> typed = args.optional_text("key");
  std::string_view trimmed = typed ? keychain::trim_whitespace(*typed) : std::string_view();
  if (!trimmed.empty()) {
    key = std::string(trimmed);
  } else {
    auto stored = keychain::read_api_key(app.config);
    if (!stored) return std::move(stored).take_error();
    if (!*stored) return fail(std::string(kNoKeyToTest));
    key = std::move(**stored);
  }

  CompletionRequest request;
  request.model = std::string(kTestModel);
  request.max_tokens = kTestMaxTokens;
  request.system = std::string(kTestSystem);
  request.messages = {ClaudeMessage{"user", std::string(kTestMessage)}};

  auto reply = call_messages_api(messages_api(app), key, request);
  if (!reply) return std::move(reply).take_error();
  return Json(std::string(keychain::trim_whitespace(reply->text)));
}

}  // namespace tolvane::claude

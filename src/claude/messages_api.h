// The Messages API client: checks one request, posts it, and turns the reply or the
// failure into a ClaudeReply or one sentence. The only code that talks to the API.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace tolvane::claude {

inline constexpr std::string_view kMessagesPath = "/v1/messages";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";
inline constexpr std::uint32_t kMaxOutputTokens = 16384;
// Message contents plus the system text, in UTF-8 bytes.
inline constexpr std::size_t kMaxRequestTextBytes = 512'000;
inline constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kRequestTimeout{120'000};

inline constexpr std::string_view kOutputLimitRefused = "Output limit must be between 1 and 16384 tokens.";
inline constexpr std::string_view kRequestTooLarge = "This request is too large. Reduce the selected project context.";
inline constexpr std::string_view kInvalidRole = "Invalid message role.";

struct ClaudeMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
};

// What is posted; serialised as {model, max_tokens, system (only when present), messages}.
struct CompletionRequest {
  std::string model;
  std::uint32_t max_tokens = 0;
  std::optional<std::string> system;
  std::vector<ClaudeMessage> messages;
};

struct Usage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
};

struct ClaudeReply {
  std::string text;                        // every "text" block, joined with no separator
  std::optional<std::string> stop_reason;  // "max_tokens" means the reply was cut off
  std::optional<Usage> usage;
  std::string model;                       // the model that was asked for
};

// Where and how long: the API base (see api_base.h) and the time allowed for the
// whole exchange.
struct MessagesApi {
  std::string base;
  std::chrono::milliseconds timeout = kRequestTimeout;
};

// Checks the key and the request (in this order: the key's characters, the output
// limit, the size, the roles) before anything is sent, posts it once and maps the reply.
// The key never appears in the returned text or message.
Result<ClaudeReply> call_messages_api(const MessagesApi& api, std::string_view key,
                                      const CompletionRequest& request);

// {text, stop_reason, usage, model}; absent values are null.
nlohmann::ordered_json to_json(const ClaudeReply& reply);

}  // namespace tolvane::claude

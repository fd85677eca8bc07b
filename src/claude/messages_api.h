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

// A failed exchange is told in these words, never the HTTP library's: what happened, and
// whether anything can have reached Anthropic or been kept from its answer.
inline constexpr std::string_view kCouldNotConnect =
    "Could not connect to Anthropic; check your internet connection and try again.";
inline constexpr std::string_view kNoSecureConnection =
    "Could not make a secure connection to Anthropic, so nothing was sent.";
inline constexpr std::string_view kCertificateNotTrusted =
    "The certificate offered for Anthropic could not be verified, so nothing was sent.";
inline constexpr std::string_view kClosedBeforeAnswer =
    "The connection to Anthropic closed before Claude answered; nothing was saved.";
inline constexpr std::string_view kClosedInsideAnswer =
    "The connection to Anthropic closed before Claude's whole reply arrived; nothing was saved.";
inline constexpr std::string_view kReplyTooLarge = "Claude's reply was larger than 8 MiB; nothing was saved.";
inline constexpr std::string_view kNotSent = "The request could not be sent to Anthropic; try again.";
inline constexpr std::string_view kNotRead = "Claude's reply could not be read; nothing was saved.";
inline constexpr std::string_view kClientSetupFailed = "HTTP client init failed: the HTTP library could not be set up.";
// A reply that is not JSON at all (an HTML page from a proxy answering 200, say).
inline constexpr std::string_view kReplyNotJson = "Claude's reply could not be read: it is not JSON; nothing was saved.";
// The API's own trouble, whose envelope only says "Overloaded" or "Internal server error".
inline constexpr std::string_view kOverloaded = "Anthropic is overloaded at the moment; nothing was saved.";
inline constexpr std::string_view kServerError = "Anthropic had an internal error; nothing was saved.";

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
// whole exchange (shorter only in tests, see api_base.h).
struct MessagesApi {
  std::string base;
  std::chrono::milliseconds timeout = kRequestTimeout;
};

// Checks the key and the request (in this order: the key's characters, the output
// limit, the size, the roles) before anything is sent, posts it once and maps the reply.
// The key never appears in the returned text or message.
Result<ClaudeReply> call_messages_api(const MessagesApi& api, std::string_view key,
                                      const CompletionRequest& request);

// The API's answer once it arrived whole: a 2xx body read as a completion for `model`,
// any other status as the error envelope's sentence or the HTTP status, followed by when
// to try again when the API said so (`retry_after`). An overloaded or failing API (HTTP
// 529 or an "overloaded_error" envelope; an "api_error" envelope) is told in sentences of
// our own, as its envelope says no more than its name. The key is not redacted here;
// call_messages_api does that.
Result<ClaudeReply> read_reply(long status, std::string_view body, std::string_view model,
                               std::optional<std::chrono::seconds> retry_after = std::nullopt);

// "Claude did not answer within 120 seconds; nothing was saved." for the given deadline.
std::string no_answer_sentence(std::chrono::milliseconds deadline);

// The wait a Retry-After field asks for: a whole number of seconds above 0 (the form the
// Messages API sends), or an HTTP date later than `now` (in any of the three forms HTTP
// allows), as the seconds until then rounded up. Anything else, or a wait of more than
// ten digits of seconds, gives none.
std::optional<std::chrono::seconds> read_retry_after(
    std::string_view field, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// {text, stop_reason, usage, model}; absent values are null.
nlohmann::ordered_json to_json(const ClaudeReply& reply);

}  // namespace tolvane::claude

#include "claude/messages_api.h"

#include <fmt/format.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <utility>

#include "claude/api_base.h"
#include "keychain/api_key.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/json_text.h"

namespace tolvane::claude {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kRedacted = "[redacted]";
static_assert(kMaxReplyBytes == 8 * 1024 * 1024, "kReplyTooLarge names the cap");

std::string with_full_stop(std::string text) {
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

Status validate(std::string_view key, const CompletionRequest& request) {
  if (!keychain::has_allowed_characters(key)) return fail(std::string(keychain::kKeyCharactersNotAllowed));
  if (request.max_tokens < 1 || request.max_tokens > kMaxOutputTokens) return fail(std::string(kOutputLimitRefused));
  std::size_t bytes = request.system ? request.system->size() : 0;
  for (const ClaudeMessage& message : request.messages) bytes += message.content.size();
  if (bytes > kMaxRequestTextBytes) return fail(std::string(kRequestTooLarge));
  for (const ClaudeMessage& message : request.messages) {
    if (message.role != "user" && message.role != "assistant") return fail(std::string(kInvalidRole));
  }
  return {};
}

std::string request_body(const CompletionRequest& request) {
  nlohmann::ordered_json body;
  body["model"] = request.model;
  body["max_tokens"] = request.max_tokens;
  if (request.system) body["system"] = *request.system;
  nlohmann::ordered_json messages = nlohmann::ordered_json::array();
  for (const ClaudeMessage& message : request.messages) {
    nlohmann::ordered_json item;
    item["role"] = message.role;
    item["content"] = message.content;
    messages.push_back(std::move(item));
  }
  body["messages"] = std::move(messages);
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The reply as one JSON value; the reader's own description of what is wrong otherwise.
Result<Json> parse_document(std::string_view text) { return platform::parse_json(text); }

// A JSON document starts, after white space, with one of these; an HTML page or plain
// text does not.
bool looks_like_json(std::string_view body) {
  std::size_t at = body.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos) return false;
  return std::string_view("{[\"-0123456789tfn").find(body[at]) != std::string_view::npos;
}

std::string type_name(const Json& value) {
  if (value.is_number_unsigned() || value.is_number_integer()) return "integer";
  return value.type_name();
}

Error wrong_type(std::string_view path, const Json& value, std::string_view expected) {
  return fail(fmt::format("invalid type: {} at `{}`, expected {}", type_name(value), path, expected));
}

Result<std::uint32_t> read_u32(const Json& object, std::string_view path, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return fail(fmt::format("missing field `{}` in `{}`", key, path));
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFull) {
    return wrong_type(fmt::format("{}.{}", path, key), *it, "an unsigned 32-bit integer");
  }
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

// A successful reply: `content` is required, `usage` and `stop_reason` may be absent or
// null, unknown keys are ignored.
Result<ClaudeReply> parse_completion(std::string_view body, std::string_view model) {
  auto parsed = parse_document(body);
  if (!parsed) return std::move(parsed).take_error();
  const Json& doc = *parsed;
  if (!doc.is_object()) return wrong_type("$", doc, "an object");

  ClaudeReply reply;
  reply.model = std::string(model);

  auto content = doc.find("content");
  if (content == doc.end()) return fail("missing field `content`");
  if (!content->is_array()) return wrong_type("content", *content, "a list of content blocks");
  for (std::size_t i = 0; i < content->size(); ++i) {
    const Json& block = (*content)[i];
    std::string path = fmt::format("content[{}]", i);
    if (!block.is_object()) return wrong_type(path, block, "a content block");
    auto type = block.find("type");
    if (type == block.end()) return fail(fmt::format("missing field `type` in `{}`", path));
    if (!type->is_string()) return wrong_type(path + ".type", *type, "a string");
    auto text = block.find("text");
    if (text == block.end() || text->is_null()) continue;
    if (!text->is_string()) return wrong_type(path + ".text", *text, "a string");
    if (type->get_ref<const std::string&>() == "text") reply.text += text->get_ref<const std::string&>();
  }

  if (auto usage = doc.find("usage"); usage != doc.end() && !usage->is_null()) {
    if (!usage->is_object()) return wrong_type("usage", *usage, "an object");
    auto input = read_u32(*usage, "usage", "input_tokens");
    if (!input) return std::move(input).take_error();
    auto output = read_u32(*usage, "usage", "output_tokens");
    if (!output) return std::move(output).take_error();
    reply.usage = Usage{*input, *output};
  }

  if (auto stop = doc.find("stop_reason"); stop != doc.end() && !stop->is_null()) {
    if (!stop->is_string()) return wrong_type("stop_reason", *stop, "a string");
    reply.stop_reason = stop->get<std::string>();
  }
  return reply;
}

// The type and message of an error envelope {"error": {"type", "message"}}, when the body is one.
std::optional<std::pair<std::string, std::string>> error_envelope(std::string_view body) {
  auto parsed = parse_document(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto error = parsed->find("error");
  if (error == parsed->end() || !error->is_object()) return std::nullopt;
  auto type = error->find("type");
  auto message = error->find("message");
  if (type == error->end() || !type->is_string() || message == error->end() || !message->is_string()) {
    return std::nullopt;
  }
  return std::pair(type->get<std::string>(), message->get<std::string>());
}

std::string without_final_stop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string count_text(long long count, std::string_view unit) {
  return fmt::format("{} {}{}", count, unit, count == 1 ? "" : "s");
}

// "30 seconds", "5 minutes", "2 hours": the wait, rounded up to the unit it is told in.
std::string wait_text(std::chrono::seconds wait) {
  long long seconds = wait.count();
  if (seconds < 120) return count_text(seconds, "second");
  long long minutes = (seconds + 59) / 60;
  if (minutes < 120) return count_text(minutes, "minute");
  return count_text((minutes + 59) / 60, "hour");
}

std::string status_text(long status) {
  std::string_view reason = platform::http_reason_phrase(status);
  return reason.empty() ? fmt::format("{}", status) : fmt::format("{} {}", status, reason);
}

// The key can only come back if the other end echoes it; it is cut out wherever it does.
std::string redact(std::string text, std::string_view key) {
  if (key.empty()) return text;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + kRedacted.size())) {
    text.replace(at, key.size(), kRedacted);
  }
  return text;
}

// An HTTP date in the preferred form ("Sun, 06 Nov 1994 08:49:37 GMT") or one of the two
// obsolete forms HTTP still asks a reader to take ("Sunday, 06-Nov-94 08:49:37 GMT",
// "Sun Nov  6 08:49:37 1994"); always UTC. Day and month names are English whatever the
// locale, so they are matched here rather than by strptime's %a and %b.
std::optional<std::chrono::system_clock::time_point> read_http_date(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string field(text);
  char month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  std::size_t comma = field.find(',');
  bool read = false;
  if (comma != std::string::npos) {
    std::string rest = field.substr(comma + 1);
    read = std::sscanf(rest.c_str(), " %2d %3c %4d %2d:%2d:%2d GMT%n", &day, month, &year, &hour, &minute, &second,
                       &used) == 6 &&
           static_cast<std::size_t>(used) == rest.size();
    if (!read) {
      read = std::sscanf(rest.c_str(), " %2d-%3c-%2d %2d:%2d:%2d GMT%n", &day, month, &year, &hour, &minute,
                         &second, &used) == 6 &&
             static_cast<std::size_t>(used) == rest.size();
      // Two-digit years more than fifty years ahead are in the past century.
      if (read) year += year < 70 ? 2000 : 1900;
    }
  } else if (field.size() > 4) {
    std::string rest = field.substr(4);
    read = std::sscanf(rest.c_str(), "%3c %2d %2d:%2d:%2d %4d%n", month, &day, &hour, &minute, &second, &year,
                       &used) == 6 &&
           static_cast<std::size_t>(used) == rest.size();
  }
  if (!read) return std::nullopt;
  int month_index = -1;
  for (int i = 0; i < 12; ++i) {
    if (kMonths[i] == std::string_view(month, 3)) month_index = i;
  }
  if (month_index < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970) {
    return std::nullopt;
  }
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month_index;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  time_t at = timegm(&parts);
  if (at == static_cast<time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(at);
}

// The sentence for an exchange that did not complete.
std::string transport_sentence(const platform::HttpExchange& answer, std::chrono::milliseconds deadline) {
  using platform::HttpFailure;
  bool answering = answer.stage == platform::HttpStage::read;
  switch (answer.failure) {
    case HttpFailure::none:
    case HttpFailure::setup:
      return std::string(kClientSetupFailed);
    case HttpFailure::timeout:
      return no_answer_sentence(deadline);
    case HttpFailure::connect:
      return std::string(kCouldNotConnect);
    case HttpFailure::tls:
      return std::string(kNoSecureConnection);
    case HttpFailure::untrusted:
      return std::string(kCertificateNotTrusted);
    case HttpFailure::closed:
      return std::string(answering ? kClosedInsideAnswer : kClosedBeforeAnswer);
    case HttpFailure::too_large:
      return std::string(kReplyTooLarge);
    case HttpFailure::other:
      break;
  }
  return std::string(answering ? kNotRead : kNotSent);
}

Result<ClaudeReply> exchange(const MessagesApi& api, std::string_view key, const CompletionRequest& request) {
  auto endpoint = endpoint_url(api.base, kMessagesPath);
  if (!endpoint) return fail("HTTP client init failed: " + endpoint.error());

  platform::HttpRequest http;
  http.url = endpoint->url;
  http.method = "POST";
  http.headers = {fmt::format("x-api-key: {}", key), fmt::format("anthropic-version: {}", kAnthropicVersion),
                  "content-type: application/json"};
  http.body = request_body(request);
  http.timeout = api.timeout;
  http.body_limit = kMaxReplyBytes;
  http.allow_plain_http = endpoint->plain_http;

  platform::HttpExchange answer = platform::http_exchange(http);
  if (answer.stage != platform::HttpStage::complete) return fail(transport_sentence(answer, api.timeout));
  const std::string* retry_after = answer.header("retry-after");
  return read_reply(answer.status, answer.body, request.model,
                    retry_after ? read_retry_after(*retry_after) : std::nullopt);
}

}  // namespace

std::string no_answer_sentence(std::chrono::milliseconds deadline) {
  long long ms = deadline.count();
  std::string within = ms % 1000 == 0 ? count_text(ms / 1000, "second") : count_text(ms, "millisecond");
  return fmt::format("Claude did not answer within {}; nothing was saved.", within);
}

std::optional<std::chrono::seconds> read_retry_after(std::string_view field,
                                                     std::chrono::system_clock::time_point now) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
  if (field.empty()) return std::nullopt;
  long long seconds = 0;
  if (field.front() >= '0' && field.front() <= '9') {
    // Ten digits are over three centuries; more is not a wait anyone should be told.
    if (field.size() > 10) return std::nullopt;
    for (char c : field) {
      if (c < '0' || c > '9') return std::nullopt;
      seconds = seconds * 10 + (c - '0');
    }
  } else {
    auto at = read_http_date(field);
    if (!at) return std::nullopt;
    auto ahead = std::chrono::ceil<std::chrono::seconds>(*at - now).count();
    if (ahead > 9'999'999'999LL) return std::nullopt;
    seconds = ahead;
  }
  if (seconds <= 0) return std::nullopt;
  return std::chrono::seconds(seconds);
}

Result<ClaudeReply> read_reply(long status, std::string_view bytes, std::string_view model,
                               std::optional<std::chrono::seconds> retry_after) {
  std::string body = platform::lossy_utf8(bytes);
  if (status < 200 || status > 299) {
    auto envelope = error_envelope(body);
    std::string_view type = envelope ? std::string_view(envelope->first) : std::string_view();
    if (status == 529 || type == "overloaded_error" || type == "api_error") {
      std::string again = retry_after ? "Try again in " + wait_text(*retry_after) + "." : "Try again in a few minutes.";
      bool overloaded = status == 529 || type == "overloaded_error";
      return fail(fmt::format("{} {}", overloaded ? kOverloaded : kServerError, again));
    }
    if (envelope) {
      if (retry_after) {
        return fail(fmt::format("Anthropic API ({}): {}; try again in {}.", envelope->first,
                                without_final_stop(envelope->second), wait_text(*retry_after)));
      }
      return fail(fmt::format("Anthropic API ({}): {}", envelope->first, envelope->second));
    }
    std::string again = retry_after ? "Try again in " + wait_text(*retry_after) : std::string("Try again");
    return fail(fmt::format("Anthropic returned HTTP {}. {} or check your API account.", status_text(status), again));
  }
  if (!looks_like_json(body)) return fail(std::string(kReplyNotJson));
  auto reply = parse_completion(body, model);
  if (!reply) return fail("Failed to parse the Anthropic response: " + with_full_stop(reply.error()));
  return reply;
}

Result<ClaudeReply> call_messages_api(const MessagesApi& api, std::string_view key,
                                      const CompletionRequest& request) {
  TOLVANE_TRY(validate(key, request));
  auto reply = exchange(api, key, request);
  if (!reply) return fail(redact(reply.error(), key));
  reply->text = redact(std::move(reply->text), key);
  if (reply->stop_reason) reply->stop_reason = redact(std::move(*reply->stop_reason), key);
  return reply;
}

nlohmann::ordered_json to_json(const ClaudeReply& reply) {
  Json usage = nullptr;
  if (reply.usage) usage = Json{{"input_tokens", reply.usage->input_tokens}, {"output_tokens", reply.usage->output_tokens}};
  return Json{{"text", reply.text},
              {"stop_reason", reply.stop_reason ? Json(*reply.stop_reason) : Json(nullptr)},
              {"usage", std::move(usage)},
              {"model", reply.model}};
}

}  // namespace tolvane::claude

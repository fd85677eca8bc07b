/*
 * Turns a command result into the page's reply envelope, either as three pieces or as one string.
 * An error becomes {"error": message}. A prewritten value is framed by "{\"ok\":" and "}" around
 * its own bytes. Any other value is serialised through a writer that throws once the text would
 * pass kReplyLimit, so an oversized reply is replaced by kReplyTooLarge before it is held whole.
 */
#include "host/reply.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "lib/prewritten_json.h"
#include "lib/reply_limit.h"

namespace tolvane::host {

using Json = nlohmann::ordered_json;

namespace {

// Thrown from inside the serializer to abandon a dump part-way; only ok_envelope catches it.
struct TooLarge {};

// Collects the text of a dump and gives up, before taking more memory, once the text
// would pass the reply limit.
class BoundedText final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit BoundedText(std::string& out) : out_(out) {}
  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t length) override {
    // The room left is the limit minus what is already written, clamped at zero by the min.
    // Because text already holds the "{\"ok\":" prefix, the value's own text gets slightly less
    // than kReplyLimit.
    if (length > kReplyLimit - std::min(kReplyLimit, out_.size())) throw TooLarge{};
    out_.append(s, length);
  }

 private:
  std::string& out_;
};

// The envelope {"ok": value} as compact text, or nothing when it would pass the limit.
std::optional<std::string> ok_envelope(const Json& value, bool ensure_ascii) {
  std::string text = "{\"ok\":";
  try {
    nlohmann::detail::serializer<Json> writer(std::make_shared<BoundedText>(text), ' ', Json::error_handler_t::replace);
    writer.dump(value, false, ensure_ascii, 0);
  } catch (const TooLarge&) {
    return std::nullopt;
  }
  // The closing brace is added outside the bounded writer, so the finished envelope may be one
  // byte longer than the room the writer counted.
  text += '}';
  return text;
}

std::string error_envelope(const std::string& message, bool ensure_ascii) {
  return Json{{"error", message}}.dump(-1, ' ', ensure_ascii, Json::error_handler_t::replace);
}

}  // namespace

ReplyParts reply_parts(Result<Json> result, bool ensure_ascii) {
  ReplyParts parts;
  if (!result) {
    parts.head = error_envelope(result.error(), ensure_ascii);
    return parts;
  }
  if (auto text = take_prewritten_text(*result)) {
    // A prewritten text over the limit is refused whole rather than sent; one exactly kReplyLimit
    // bytes long still passes.
    if (text->size() > kReplyLimit) {
      parts.head = error_envelope(std::string(kReplyTooLarge), ensure_ascii);
      return parts;
    }
    parts.head = "{\"ok\":";
    parts.middle = std::move(*text);
    parts.tail = "}";
    return parts;
  }
  std::optional<std::string> envelope = ok_envelope(*result, ensure_ascii);
  parts.head = envelope ? std::move(*envelope) : error_envelope(std::string(kReplyTooLarge), ensure_ascii);
  return parts;
}

std::string reply_text(Result<Json> result, bool ensure_ascii) {
  ReplyParts parts = reply_parts(std::move(result), ensure_ascii);
  if (parts.middle.empty()) return std::move(parts.head);
  std::string text;
  // Sized once for all three pieces, so joining them takes a single allocation.
  text.reserve(parts.head.size() + parts.middle.size() + parts.tail.size());
  text += parts.head;
  text.append(parts.middle.begin(), parts.middle.end());
  text += parts.tail;
  return text;
}

}  // namespace tolvane::host

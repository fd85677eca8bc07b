#include "host/reply.h"

#include "lib/prewritten_json.h"

namespace tolvane::host {

using Json = nlohmann::ordered_json;

ReplyParts reply_parts(Result<Json> result, bool ensure_ascii) {
  ReplyParts parts;
  if (!result) {
    parts.head = Json{{"error", result.error()}}.dump(-1, ' ', ensure_ascii, Json::error_handler_t::replace);
    return parts;
  }
  if (auto text = take_prewritten_text(*result)) {
    parts.head = "{\"ok\":";
    parts.middle = std::move(*text);
    parts.tail = "}";
    return parts;
  }
  Json envelope = Json::object();
  envelope["ok"] = std::move(*result);
  parts.head = envelope.dump(-1, ' ', ensure_ascii, Json::error_handler_t::replace);
  return parts;
}

std::string reply_text(Result<Json> result, bool ensure_ascii) {
  ReplyParts parts = reply_parts(std::move(result), ensure_ascii);
  if (parts.middle.empty()) return std::move(parts.head);
  std::string text;
  text.reserve(parts.head.size() + parts.middle.size() + parts.tail.size());
  text += parts.head;
  text.append(parts.middle.begin(), parts.middle.end());
  text += parts.tail;
  return text;
}

}  // namespace tolvane::host

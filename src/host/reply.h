// The page's reply envelope, the same in both hosts: {"ok": value} or {"error": text},
// compact, invalid UTF-8 replaced by U+FFFD. A prewritten value (a select's rows) is put in
// as it stands. A value whose text would pass kReplyLimit (lib/reply_limit.h) is answered
// with the error kReplyTooLarge instead, its text never held whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace tolvane::host {

// The envelope in three pieces to write one after the other: the middle holds a prewritten
// value's text, moved out of the result rather than copied, and is otherwise empty.
struct ReplyParts {
  std::string head;
  std::vector<std::uint8_t> middle;
  std::string tail;
};

// `ensure_ascii` escapes every non-ASCII character of values the host serialises itself.
ReplyParts reply_parts(Result<nlohmann::ordered_json> result, bool ensure_ascii);

// The envelope as one text.
std::string reply_text(Result<nlohmann::ordered_json> result, bool ensure_ascii);

}  // namespace tolvane::host

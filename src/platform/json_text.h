// JSON text that comes from outside the program (a page's call, a history line, an
// update manifest, an API reply, a preferences file). Values nested without bound would
// overflow the stack of whatever later walks them recursively (a copy, a comparison,
// dump), so text nested deeper than a fixed limit is refused before any parser sees it.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace tolvane::platform {

inline constexpr std::size_t JSON_NESTING_LIMIT = 256;
inline constexpr std::string_view kNestedTooDeep = "The JSON text is nested more than 256 levels deep.";

// Whether `text` opens more than `limit` arrays and objects inside one another. One pass
// over the bytes, strings skipped, nothing recursive: safe for any input. Exact for text
// that is valid JSON up to the point where the limit is passed.
bool nested_deeper_than(std::string_view text, std::size_t limit = JSON_NESTING_LIMIT);

// One JSON value, with nothing but white space around it. Fails with kNestedTooDeep for
// text nested deeper than JSON_NESTING_LIMIT (checked first), otherwise with the reader's
// description of what is wrong (e.g. "syntax error while parsing value - ...").
Result<nlohmann::ordered_json> parse_json(std::string_view text);

}  // namespace tolvane::platform

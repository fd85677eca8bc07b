// Writing JSON text straight into a byte buffer, one value at a time, in one of two sets of
// forms. The page's replies keep exactly the output of the JSON library's compact dump
// (invalid UTF-8 replaced): strings escape '"', '\\' and control characters (\b \t \n \f
// \r, else \u00xx), keep other UTF-8 as it is and put U+FFFD in place of each maximal
// ill-formed sequence; reals are the library's shortest text that reads back to the same
// value ("1.0", "1e+100"). The export names only \n \r \t among the control characters
// (the others as \u00xx) and writes each real in the shortest form that reads back to it,
// kept a real ("1.0", "1e+300"). In both, non-finite reals are null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvane::platform {

using JsonBuffer = std::vector<std::uint8_t>;

enum class JsonForms { page, export_document };

inline void append_raw(JsonBuffer& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// `text` as a quoted JSON string.
void append_json_string(JsonBuffer& out, std::string_view text, JsonForms forms = JsonForms::page);
// The length of what append_json_string writes for `text` in the page's forms, quotes included.
std::size_t json_string_size(std::string_view text);
void append_json_integer(JsonBuffer& out, std::int64_t value);
void append_json_real(JsonBuffer& out, double value, JsonForms forms = JsonForms::page);

}  // namespace tolvane::platform

// Icons embedded as data URLs in the link tags of an HTML file.
#pragma once

#include <optional>
#include <string_view>

namespace tolvane::icon {

// The patterns as written; they are compiled for RE2 (linear time on any input) with
// \s and \w standing for their Unicode classes.
inline constexpr const char* HTML_LINK_TAG = R"re((?is)<link\s+(?:[^>"']+|"[^"]*"|'[^']*')*?>)re";
inline constexpr const char* HTML_ATTRIBUTE = R"re((?is)([A-Za-z][\w-]*)\s*=\s*(?:"([^"]*)"|'([^']*)'))re";

// The href of the first link tag whose rel contains "icon" and whose href starts with
// "data:image/" and is at least 11 bytes long; nothing when no tag qualifies. `html`
// must be valid UTF-8.
std::optional<std::string_view> first_inline_icon(std::string_view html);

}  // namespace tolvane::icon


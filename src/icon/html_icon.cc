/*
 * Finds the first link tag carrying an inline image icon by scanning HTML with two RE2 patterns
 * compiled once. One pattern finds each link tag, and the other walks that tag's quoted
 * attributes. Attribute names and rel are compared in ASCII lower case, and a later duplicate of
 * an attribute overrides an earlier one.
 */
#include "icon/html_icon.h"

#include <re2/re2.h>

#include <string>

namespace tolvane::icon {

namespace {

// RE2's \s and \w are ASCII; these are the Unicode classes the patterns mean.
std::string unicode_classes(std::string pattern) {
  static const std::pair<std::string_view, std::string_view> kClasses[] = {
      {R"(\s)", R"([\t-\r\x{85}\p{Z}])"},
      {R"([\w-])", R"([\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc}\x{200C}\x{200D}-])"},
  };
  for (const auto& [from, to] : kClasses) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // searched text is not rewritten again.
    for (std::size_t at = pattern.find(from); at != std::string::npos; at = pattern.find(from, at + to.size())) {
      pattern.replace(at, from.size(), to);
    }
  }
  return pattern;
}

// Compiled on first use, shared read-only by every thread afterwards.
const RE2& link_tag() {
  static const RE2 re(unicode_classes(HTML_LINK_TAG));
  return re;
}

const RE2& attribute() {
  static const RE2 re(unicode_classes(HTML_ATTRIBUTE));
  return re;
}

void lower_ascii(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

std::optional<std::string_view> first_inline_icon(std::string_view html) {
  const RE2& tag_re = link_tag();
  const RE2& attr_re = attribute();
  std::size_t pos = 0;
  re2::StringPiece tag;
  while (pos < html.size() &&
         tag_re.Match(re2::StringPiece(html.data(), html.size()), pos, html.size(), RE2::UNANCHORED, &tag, 1)) {
    // The next search starts after the whole tag, or one byte on from an empty match, so the loop
    // always moves forward.
    pos = static_cast<std::size_t>(tag.data() - html.data()) + std::max<std::size_t>(tag.size(), 1);
    std::optional<std::string_view> href;
    std::string rel;
    re2::StringPiece groups[4];
    std::size_t at = 0;
    while (at < tag.size() && attr_re.Match(tag, at, tag.size(), RE2::UNANCHORED, groups, 4)) {
      at = static_cast<std::size_t>(groups[0].data() - tag.data()) + std::max<std::size_t>(groups[0].size(), 1);
      std::string name(groups[1].data(), groups[1].size());
      lower_ascii(name);
      // Group 2 holds a double-quoted value and group 3 a single-quoted one; a match sets only one
      // of them.
      const re2::StringPiece& value = groups[2].data() ? groups[2] : groups[3];
      std::string_view text = value.data() ? std::string_view(value.data(), value.size()) : std::string_view();
      if (name == "href") {
        href = text;
      } else if (name == "rel") {
        rel.assign(text);
        lower_ascii(rel);
      }
    }
    // rel is tested by substring, so both "shortcut icon" and "apple-touch-icon" qualify.
    if (rel.find("icon") != std::string::npos && href && href->size() >= 11 && href->starts_with("data:image/")) {
      return href;
    }
  }
  return std::nullopt;
}

}  // namespace tolvane::icon

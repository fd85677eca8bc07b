// ASCII case folding for names, keys and schemes that are compared without regard to case.
// Bytes outside A–Z, UTF-8 included, are left as they are.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

inline std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The lower-cased text after the last "." of a file name; empty when it has none (a name
// whose only "." is its first character has none).
inline std::string lower_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(name.substr(dot + 1));
}

}  // namespace tolvane

#include "assistant_sessions/same_project.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tolvane::assistant_sessions {

namespace {

// The components of a path: the root ("/") when absolute, then every name. Empty names
// (repeated or trailing separators) and "." are left out, except a leading "." of a
// relative path, which says the path is relative to the current folder.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back("/");
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(i, end - i);
    if (!name.empty() && (name != "." || (i == 0 && out.empty()))) out.push_back(name);
    i = end + 1;
  }
  return out;
}

}  // namespace

std::string canonical_or_given(std::string_view path) {
  std::string given(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(given.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : given;
}

bool same_project(std::string_view a, std::string_view b) {
  const std::string ca = canonical_or_given(a);
  const std::string cb = canonical_or_given(b);
  return components(ca) == components(cb);
}

ProjectMatcher::ProjectMatcher(std::string_view project_folder)
    : given_(project_folder), project_(canonical_or_given(project_folder)) {
  for (std::string_view name : components(project_)) components_.emplace_back(name);
}

bool ProjectMatcher::matches(std::string_view folder) {
  auto it = seen_.find(std::string(folder));
  if (it != seen_.end()) return it->second;
  const std::string canonical = canonical_or_given(folder);
  const std::vector<std::string_view> names = components(canonical);
  const bool same = std::equal(names.begin(), names.end(), components_.begin(), components_.end());
  seen_.emplace(std::string(folder), same);
  return same;
}

}  // namespace tolvane::assistant_sessions

// Whether two folder paths name the same folder, as the history reader compares a
// session's recorded working folder with the project folder.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvane::assistant_sessions {

// The path made canonical (absolute, links resolved, "." and ".." removed) when the
// system can do so; otherwise the path as written.
std::string canonical_or_given(std::string_view path);

// True when both paths, each made canonical where possible, have the same components:
// repeated separators, a trailing separator or a "." component make no difference.
bool same_project(std::string_view a, std::string_view b);

// same_project against one fixed project folder, remembering each folder it was asked
// about, for the many records of one session that repeat the same working folder.
class ProjectMatcher {
 public:
  explicit ProjectMatcher(std::string_view project_folder);
  bool matches(std::string_view folder);
  const std::string& canonical_project() const { return project_; }
  const std::string& given_project() const { return given_; }

 private:
  std::string given_;
  std::string project_;
  std::vector<std::string> components_;  // owned: the matcher may be moved
  std::unordered_map<std::string, bool> seen_;
};

}  // namespace tolvane::assistant_sessions

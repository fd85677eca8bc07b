#include "git/repository_config.h"

#include <set>

namespace tolvane::git {

namespace {

// Scopes whose files are the user's or the system's, not the repository's.
bool users_own_scope(std::string_view scope) { return scope == "global" || scope == "system"; }

}  // namespace

bool question_answered(int exit_code, std::string_view out) { return exit_code == 0 || (exit_code == 1 && out.empty()); }

Result<std::vector<std::string>> filters_to_switch_off(std::string_view out) {
  // Pairs of NUL-terminated fields: the scope, then the key (filter.<name>.<setting>).
  std::set<std::string> names;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t scope_end = out.find('\0', start);
    if (scope_end == std::string_view::npos) return fail(CONFIG_UNCHECKED);
    std::size_t key_end = out.find('\0', scope_end + 1);
    if (key_end == std::string_view::npos) return fail(CONFIG_UNCHECKED);
    std::string_view scope = out.substr(start, scope_end - start);
    std::string_view key = out.substr(scope_end + 1, key_end - scope_end - 1);
    start = key_end + 1;
    if (users_own_scope(scope)) continue;
    constexpr std::string_view kSection = "filter.";
    std::size_t last = key.rfind('.');
    // A key without a driver name ("filter.clean") defines no driver.
    if (!key.starts_with(kSection) || last == std::string_view::npos || last < kSection.size()) continue;
    names.emplace(key.substr(kSection.size(), last - kSection.size()));
    if (names.size() > CONFIG_FILTER_LIMIT) return fail(CONFIG_UNCHECKED);
  }
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace tolvane::git

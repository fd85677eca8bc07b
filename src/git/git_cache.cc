#include "git/git_cache.h"

namespace tolvane::git {

std::optional<nlohmann::json> GitCache::fresh(const std::string& folder, std::int64_t now_ms,
                                              std::int64_t max_age_ms) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(folder);
  if (it == entries_.end() || now_ms - it->second.captured_ms >= max_age_ms) return std::nullopt;
  return it->second.status;
}

void GitCache::put(const std::string& folder, std::int64_t captured_ms, nlohmann::json status) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(folder, Entry{captured_ms, std::move(status)});
}

}  // namespace tolvane::git

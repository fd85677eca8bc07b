#include "git/git_cache.h"

namespace tolvane::git {

std::optional<GitStatus> GitCache::fresh(const std::string& folder, Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(folder);
  if (it == entries_.end()) return std::nullopt;
  auto age = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.captured);
  if (age >= FRESH_FOR) return std::nullopt;
  return it->second.status;
}

void GitCache::put(const std::string& folder, GitStatus status, Clock::time_point captured) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(folder, Entry{captured, std::move(status)});
}

Result<GitStatus> get_git_status(const std::string& folder, bool force_refresh, GitCache& cache) {
  if (!force_refresh) {
    if (auto cached = cache.fresh(folder)) return std::move(*cached);
  }
  auto collected = collect_status(folder);
  if (!collected) return collected;
  cache.put(folder, *collected);
  return collected;
}

}  // namespace tolvane::git

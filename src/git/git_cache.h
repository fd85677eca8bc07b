// GitCache: the last status collected for each project folder, fresh for ten seconds.
// The one lock shared between commands; it is held only to look up and copy, or to
// insert, never across a Git call.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "git/status.h"
#include "lib/result.h"

namespace tolvane::git {

class GitCache {
 public:
  using Clock = std::chrono::steady_clock;
  // An entry is fresh while fewer than this many whole seconds have passed since its capture.
  static constexpr std::chrono::seconds FRESH_FOR{10};

  // A copy of the status stored for exactly `folder` (no normalisation), if it is fresh at `now`.
  std::optional<GitStatus> fresh(const std::string& folder, Clock::time_point now = Clock::now()) const;
  // Stores `status` for `folder`, replacing any earlier entry. Entries are never removed.
  void put(const std::string& folder, GitStatus status, Clock::time_point captured = Clock::now());

 private:
  struct Entry {
    Clock::time_point captured;
    GitStatus status;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The status of `folder`: the cached copy while fresh, unless `force_refresh`; otherwise
// collected afresh and stored. An error leaves the cache as it was.
Result<GitStatus> get_git_status(const std::string& folder, bool force_refresh, GitCache& cache);

}  // namespace tolvane::git

// GitCache: the status of each project folder, fresh for ten seconds.
// The one lock shared between commands; held only to read or insert.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace tolvane::git {

class GitCache {
 public:
  // The status captured for `folder` less than `max_age_ms` before `now_ms`, if any.
  std::optional<nlohmann::json> fresh(const std::string& folder, std::int64_t now_ms,
                                      std::int64_t max_age_ms) const;
  void put(const std::string& folder, std::int64_t captured_ms, nlohmann::json status);

 private:
  struct Entry {
    std::int64_t captured_ms;
    nlohmann::json status;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tolvane::git

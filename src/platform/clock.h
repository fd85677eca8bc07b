#pragma once

#include <chrono>
#include <cstdint>

namespace tolvane {

// Wall-clock milliseconds since the Unix epoch; 0 when the clock is before the epoch.
inline std::int64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace tolvane

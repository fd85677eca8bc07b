// Where the Messages API client sends requests. The base (scheme and host) is a build
// setting; for tests and local development TOLVANE_API_BASE_OVERRIDE may point it at a
// stand-in on this computer, and only there: any other override value is ignored, so a
// key never leaves for another host that way.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tolvane::claude {

inline constexpr const char* kApiBaseOverrideVariable = "TOLVANE_API_BASE_OVERRIDE";
// Milliseconds allowed for one exchange with such a stand-in.
inline constexpr const char* kTimeoutOverrideVariable = "TOLVANE_API_TIMEOUT_OVERRIDE_MS";

// True for "http://" or "https://" followed by 127.0.0.1, [::1] or localhost, an explicit
// port and nothing else (an empty path or "/" at most).
bool is_loopback_base(std::string_view base);

// The override when it is a loopback base, else `configured`. `override_value` may be null.
std::string select_api_base(std::string_view configured, const char* override_value);

// The time allowed for one exchange: `product`, unless `base_override` is a loopback base
// and `override_value` a whole number of milliseconds from 1 up to `product`. Tests shorten
// the deadline that way; nothing lengthens it, and a real API base always keeps `product`.
// Either value may be null.
std::chrono::milliseconds select_timeout(std::chrono::milliseconds product, const char* base_override,
                                         const char* override_value);

struct Endpoint {
  std::string url;          // the base with the given path appended
  bool plain_http = false;  // an http loopback base
};

// The URL of `path` under `base`. Refused unless the base is https, or a loopback base;
// the error is the reason, ready to follow "HTTP client init failed: ".
Result<Endpoint> endpoint_url(std::string_view base, std::string_view path);

}  // namespace tolvane::claude

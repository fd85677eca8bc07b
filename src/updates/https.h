// HTTPS GET for the update client: libcurl against the system trust store, HTTPS only,
// no redirects, a time limit for the whole request and a cap on the answer's size.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tolvane::updates {

struct HttpsGet {
  std::string url;
  std::chrono::milliseconds timeout{30'000};
  std::uint64_t body_limit = 0;
  std::string user_agent;
};

// Receives the body of a 2xx answer piece by piece; an error stops the transfer.
using BodySink = std::function<Status(std::string_view)>;

// Fetches `request.url` and returns the HTTP status. Only a 2xx body reaches `sink`;
// other bodies are dropped. Fails with libcurl's description (certificate, time-out,
// connection), the sink's error, or a sentence when the body exceeds the limit.
Result<long> https_get(const HttpsGet& request, const BodySink& sink);

// "404 Not Found": the status with its standard reason phrase (the number alone when
// it has none).
std::string status_text(long status);

// Tests run their HTTPS stand-in on the loopback address with a certificate of their
// own. The CA file named by TOLVANE_TEST_CA_FILE is trusted for such a URL only: for any
// other host the system trust store alone decides. Empty when it does not apply.
std::string test_trust_file(std::string_view url);

}  // namespace tolvane::updates

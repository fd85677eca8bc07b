// One HTTP exchange over libcurl: a fresh handle per call, certificates checked against
// the system trust store, no redirects, no proxies from the environment, no
// "Expect: 100-continue", one deadline for the whole exchange and a cap on the reply body.
// Safe to call from any number of threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::platform {

struct HttpRequest {
  std::string url;
  // "POST" sends `body`; "GET" sends nothing.
  std::string method = "POST";
  // Complete header lines ("name: value"). Besides these only Host and Content-Length
  // are sent; curl's default Accept header is left out.
  std::vector<std::string> headers;
  std::string body;
  // Connecting, sending and reading the whole reply together.
  std::chrono::milliseconds timeout{120'000};
  // A reply body longer than this ends the exchange as a read failure.
  std::size_t body_limit = 8 * 1024 * 1024;
  // Plain http is refused unless allowed here (loopback stand-ins in tests).
  bool allow_plain_http = false;
};

// Where an exchange stopped.
enum class HttpStage {
  complete,   // a final status and the whole body arrived
  init,       // the client could not be set up; nothing was sent
  send,       // connecting, TLS or sending failed, or the deadline passed, before a status line
  read,       // the status line arrived but the body could not be read completely
};

// Why an exchange stopped early, for callers that say so in words of their own.
enum class HttpFailure {
  none,       // complete
  setup,      // the client could not be set up
  timeout,    // the deadline passed
  connect,    // the host could not be resolved or reached
  tls,        // the secure connection could not be set up; nothing was sent over it
  untrusted,  // the host's certificate could not be verified; nothing was sent
  closed,     // the connection broke or closed early
  too_large,  // the reply body was longer than `body_limit`
  other,
};

struct HttpExchange {
  HttpStage stage = HttpStage::complete;
  HttpFailure failure = HttpFailure::none;
  // The client's description of the failure, ending with a full stop; empty when complete.
  std::string error;
  long status = 0;
  // The final response's header fields in the order received, names in lower case,
  // values trimmed.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body bytes as received (at most `body_limit`).
  std::string body;

  // The value of the first header field of that name (lower case), or null.
  const std::string* header(std::string_view name) const;
};

HttpExchange http_exchange(const HttpRequest& request);

// The standard reason phrase of an HTTP status ("Service Unavailable" for 503), or
// empty for a status that has none.
std::string_view http_reason_phrase(long status);

}  // namespace tolvane::platform

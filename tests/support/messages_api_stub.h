// A stand-in for the Messages API on 127.0.0.1: it records every request (method,
// path, headers, body) and answers each from a script, including the ways a real server
// or network fails: a connection closed before or inside the reply, a body cut short, a
// delay, invalid UTF-8, and an HTTPS mode whose self-signed certificate no system trusts.
// Bounded: at most kMaxConnections connections, each closed after kConnectionLimit.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::testing {

struct StubRequest {
  std::string method;
  std::string target;
  // In the order received, names in lower case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header of that name (lower case), if any.
  std::optional<std::string> header(std::string_view name) const;
};

struct StubReply {
  // The bytes sent back, exactly (status line, headers and body); empty: nothing.
  std::string bytes;
  // Waited before anything is sent.
  std::chrono::milliseconds delay{0};
  // Waited after sending, with the connection open, before it is closed.
  std::chrono::milliseconds hold{0};

  // A complete response with Content-Length and "Connection: close".
  static StubReply with_status(int status, std::string body, std::string_view content_type = "application/json");
  // The connection is closed right after the request, before any status line.
  static StubReply closed();
  // The status line and headers declare all of `body`, but only its first `sent` bytes go out.
  static StubReply cut_short(int status, std::string_view body, std::size_t sent);

  StubReply&& after(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
  }
  StubReply&& holding(std::chrono::milliseconds wait) && {
    hold = wait;
    return std::move(*this);
  }
  // Adds a header line ("Retry-After: 30") to a reply made by with_status or cut_short.
  StubReply&& with_header(std::string_view line) &&;
};

class MessagesApiStub {
 public:
  enum class Mode { http, https_untrusted };
  static constexpr std::size_t kMaxConnections = 64;
  static constexpr std::chrono::seconds kConnectionLimit{30};

  explicit MessagesApiStub(Mode mode = Mode::http);
  ~MessagesApiStub();  // closes every connection at once
  MessagesApiStub(const MessagesApiStub&) = delete;
  MessagesApiStub& operator=(const MessagesApiStub&) = delete;

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string base() const;
  int port() const;

  // Queues the answer to the next request. With the script empty, a request gets a 500
  // reply whose error envelope says so.
  void push(StubReply reply);
  // Every request received so far, oldest first.
  std::vector<StubRequest> requests() const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace tolvane::testing

// A small HTTP/1.1 server for the browser host, on one Asio I/O thread. It serves loopback
// clients that it does not trust until the host says so, and keeps them from starving
// each other:
// - a request's header block must arrive within a short deadline and stay under a size
//   cap; the host sees the headers (and may refuse the request) before any body byte is read;
// - bodies need a Content-Length within the host's cap (no chunked uploads);
// - at most a fixed number of connections are open without having been trusted; a new one
//   takes the place of the oldest of them, counted from its accept (its requests do not
//   make it younger), and is itself never refused;
// - trusted connections stay open, idle, for minutes and serve any number of requests;
// - every reply leaves in one gather write, with TCP_NODELAY set, and is never compressed.
// Nothing here knows the product: routes, tokens and texts are the host's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tolvane::host {

struct HttpRequest {
  std::string method;
  std::string path;   // the target before any "?"
  std::string query;  // after the "?", undecoded; empty without one
  // Header names in lower case, in the order received.
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t content_length = 0;
  std::string body;

  // The first value of a header (name in lower case), or null.
  const std::string* header(std::string_view name) const;
};

// A body part that the server writes as it stands: owned text or bytes, or a view of bytes
// that outlive the server (the embedded assets).
using BodyPart = std::variant<std::string, std::vector<std::uint8_t>, std::string_view>;

// Server-sent data on a response that stays open. Safe to use from any thread.
class HttpStream {
 public:
  virtual ~HttpStream() = default;
  // Queues bytes for the client; false once the stream has closed.
  virtual bool send(std::string bytes) = 0;
  virtual void close() = 0;
  virtual bool closed() const = 0;
};

struct HttpResponse {
  int status = 200;
  // Content-Length, Connection and Keep-Alive are the server's own.
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<BodyPart> body;
  // Close the connection once this response has been written.
  bool close = false;
  // Keep the connection open after the headers and hand the stream to this function
  // (the body is sent first, if any; no Content-Length).
  std::function<void(std::shared_ptr<HttpStream>)> stream;
};

// Delivers the one response to a request; callable from any thread, at most once. After the
// server has stopped or the client has gone, it does nothing.
using HttpResponder = std::function<void(HttpResponse)>;

// What the host decides from a request's headers, before its body is read.
struct HttpAdmission {
  // Sent instead of reading the body; the connection then closes.
  std::optional<HttpResponse> refusal;
  // The request proved who sent it: the connection leaves the untrusted set for good.
  bool trusted = false;
};

struct HttpServerOptions {
  std::size_t header_limit = 16 * 1024;
  // The largest body any request may carry; the host refuses larger ones in `admit`.
  std::size_t body_limit = 8 * 1024 * 1024;
  // From the moment a connection waits for a request until its header block is complete;
  // on a trusted connection from the first byte of the request.
  std::chrono::milliseconds header_deadline{5000};
  std::chrono::milliseconds body_deadline{30'000};
  // How long a trusted connection may stay idle between requests.
  std::chrono::milliseconds trusted_idle{300'000};
  // Connections open that have not been trusted yet.
  std::size_t max_untrusted = 64;
};

struct HttpHandlers {
  // Called on the I/O thread with the complete header block.
  std::function<HttpAdmission(const HttpRequest&)> admit;
  // Called on the I/O thread with the complete request; answers through the responder.
  std::function<void(HttpRequest, HttpResponder)> serve;
  // The response that requests still waiting for an answer get when the server stops.
  std::function<HttpResponse()> stopping;
  // Called on the I/O thread after a response of at least this many bytes was written.
  std::size_t large_reply = 1024 * 1024;
  std::function<void()> after_large_reply;
};

class HttpServer {
 public:
  HttpServer(HttpHandlers handlers, HttpServerOptions options = {});
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port); the port bound, or the system's error text
  // (after which another port may be tried).
  std::variant<int, std::string> listen(int port);
  // Serves on its own I/O thread until `stop`.
  void start();
  // Answers waiting requests with `stopping`, closes every connection and joins the thread.
  void stop();

  // Counts for tests and benchmarks: open connections, and those not trusted.
  std::size_t connections() const;
  std::size_t untrusted_connections() const;

  struct State;  // defined with the implementation

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvane::host

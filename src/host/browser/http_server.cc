/*
 * A small HTTP/1.1 server bound to the loopback interface and run by one I/O thread on an asio
 * io_context. HttpServer owns a shared State, and each accepted socket becomes an HttpConnection
 * held in State::connections. A connection reads a head, asks handlers.admit whether to refuse or
 * trust it, reads a Content-Length body, and hands the request to handlers.serve with a responder
 * that may be called from any thread. It then writes the response and either waits for the next
 * request, lingers before closing, or becomes an event stream. One timer per connection enforces
 * each phase's deadline, guarded by a generation count; untrusted connections are capped, the
 * oldest evicted first.
 */
#include "host/browser/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "platform/http_client.h"

namespace tolvane::host {

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// How long a refused request's unread body is read and dropped before the connection
// closes, so that the refusal reaches the client instead of a reset.
constexpr std::chrono::milliseconds kLingerLimit{1000};
// How long a client may take to read a response.
constexpr std::chrono::milliseconds kWriteDeadline{60'000};
// How long requests still waiting at stop may take to receive the stopping response.
constexpr std::chrono::milliseconds kStopGrace{250};
// Each read asks for up to 16 KiB.
constexpr std::size_t kReadChunk = 16 * 1024;
// How long accepting pauses after a failed accept.
constexpr std::chrono::milliseconds kAcceptPause{50};

// The token characters of HTTP, allowed in methods and header names.
bool is_token_char(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips spaces and tabs only, the whitespace allowed around header values.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether a comma-separated header value holds `token` (case-insensitive).
bool has_token(const std::string* value, std::string_view token) {
  // A missing header holds nothing. `token` must be lower-case, since only the item is lowered:
  // "Keep-Alive, Upgrade" holds "upgrade".
  if (!value) return false;
  std::string_view rest(*value);
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = trim(rest.substr(0, comma));
    if (item.size() == token.size() && lower(item) == token) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// Headers that a request may carry at most once: two of them could be read differently
// by the checks and by what acts on the request.
constexpr std::string_view kSingleHeaders[] = {"host", "content-length", "transfer-encoding", "origin",
                                               "x-tolvane-token", "x-tolvane-proof", "expect"};

// An error_status of 0 means the head can be served.
struct ParsedHead {
  HttpRequest request;
  bool http10 = false;
  int error_status = 0;  // 400, 501 or 505 when the head cannot be served
};

// Reads the request line and the headers from a head that ends with its last header's CRLF and has
// no blank line. For example, "GET /ipc?x=1 HTTP/1.1" gives method GET, path /ipc and query x=1.
ParsedHead parse_head(std::string_view head) {
  ParsedHead parsed;
  HttpRequest& request = parsed.request;
  auto bad = [&](int status) {
    parsed.error_status = status;
    return parsed;
  };
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);

  auto first_space = line.find(' ');
  auto last_space = line.rfind(' ');
  // A request line needs two distinct spaces; the target lies between the first and the last.
  if (first_space == std::string_view::npos || first_space == last_space) return bad(400);
  std::string_view method = line.substr(0, first_space);
  std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
  std::string_view version = line.substr(last_space + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), is_token_char)) return bad(400);
  if (target.empty() || target.front() != '/') return bad(400);
  for (char c : target) {
    // Spaces and control characters in the target are refused, so the split above is unambiguous.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return bad(400);
  }
  if (version == "HTTP/1.0") {
    parsed.http10 = true;
  } else if (version != "HTTP/1.1") {
    // A version that is HTTP but neither 1.0 nor 1.1 (e.g. "HTTP/2.0") is 505; anything else is
    // 400.
    return bad(version.starts_with("HTTP/") ? 505 : 400);
  }
  request.method = std::string(method);
  auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));

  while (!head.empty()) {
    line_end = head.find("\r\n");
    line = head.substr(0, line_end);
    head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return bad(400);
    std::string_view name = line.substr(0, colon);
    // A continued (folded) header line starts with a space or tab, so its "name" holds a non-token
    // character and is refused.
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return bad(400);  // also refuses folded lines
    std::string_view value = trim(line.substr(colon + 1));
    for (char c : value) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return bad(400);
    }
    // Names are stored in lower case, so header() lookups must pass lower-case names.
    std::string key = lower(name);
    for (std::string_view single : kSingleHeaders) {
      // A second copy of any header in kSingleHeaders refuses the whole request.
      if (key == single && request.header(key)) return bad(400);
    }
    request.headers.emplace_back(std::move(key), std::string(value));
  }

  // Any Transfer-Encoding is refused: bodies are read only by Content-Length.
  if (request.header("transfer-encoding")) return bad(501);
  if (const std::string* length = request.header("content-length")) {
    const char* begin = length->data();
    const char* end = begin + length->size();
    // The value must be a whole decimal number that fits, with nothing after it; "12x", an empty
    // value and an overflow all give 400.
    auto [stop, ec] = std::from_chars(begin, end, request.content_length);
    if (length->empty() || ec != std::errc() || stop != end) return bad(400);
  }
  return parsed;
}

std::size_t part_size(const BodyPart& part) {
  // Each BodyPart alternative exposes data() and size(), so one generic lambda serves them all.
  return std::visit([](const auto& p) { return p.size(); }, part);
}

asio::const_buffer part_buffer(const BodyPart& part) {
  return std::visit([](const auto& p) { return asio::buffer(p.data(), p.size()); }, part);
}

HttpResponse plain_response(int status, std::string text) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  response.body.emplace_back(std::move(text));
  // These answers end the connection.
  response.close = true;
  return response;
}

}  // namespace

// The first header stored under `name`; nullptr when there is none.
const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

class HttpConnection;

// Shared by the server, by each connection (by reference) and by each responder (by shared_ptr),
// which lets a responder outlive the server object. `connections` holds the owning references;
// `untrusted` holds plain pointers into them. The atomic counts and `stopped` may be read from
// other threads.
struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  HttpHandlers handlers;
  HttpServerOptions options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
  std::thread thread;
  bool stopping = false;  // I/O thread only
  std::atomic<bool> stopped{false};
  std::set<std::shared_ptr<HttpConnection>> connections;
  // Untrusted connections in the order they were accepted, the oldest first.
  std::list<HttpConnection*> untrusted;
  std::atomic<std::size_t> connection_count{0};
  std::atomic<std::size_t> untrusted_count{0};

  void accept();
  void admit_socket(tcp::socket socket);
  void begin_stop(std::promise<void>& done);
  void finish_stop();
};

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  // waiting: idle between requests; head and body: reading; serving: the handler has the request;
  // writing: a response is being sent; streaming: an event stream is open; lingering: draining
  // before close; closed: final.
  enum class Phase { waiting, head, body, serving, writing, streaming, lingering, closed };

  HttpConnection(HttpServer::State& state, tcp::socket socket)
      : state_(state), socket_(std::move(socket)), timer_(state.io) {}

  void start() {
    // Each connection starts untrusted at the back of the list; the stored iterator lets it leave
    // in constant time.
    state_.untrusted.push_back(this);
    in_untrusted_ = std::prev(state_.untrusted.end());
    ++state_.untrusted_count;
    wait_for_request();
  }

  bool trusted() const { return trusted_; }

  // It starts waiting for a request now. Its place among the untrusted stays that of its
  // accept: requests that keep coming do not make a connection young again.
  void mark_waiting() { waiting_since_ = Clock::now(); }

  void close() {
    // Closing twice does nothing.
    if (phase_ == Phase::closed) return;
    phase_ = Phase::closed;
    // Bumping the generation makes any pending timer callback a no-op.
    ++generation_;
    timer_.cancel();
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    leave_untrusted();
    // The stream's owner then sees send return false and drops it.
    if (stream_) stream_->closed_flag.store(true);
    // `self` keeps the connection alive while its owning reference is erased from the set.
    auto self = shared_from_this();
    if (state_.connections.erase(self)) --state_.connection_count;
  }

  // At stop: a request still being served gets the stopping response; the rest close.
  void stop() {
    // A request in the handler gets the stopping response and closes after it. A response already
    // being written is left to finish within the grace period; anything else closes now.
    if (phase_ == Phase::serving && state_.handlers.stopping) {
      respond(state_.handlers.stopping(), true);
    } else if (phase_ != Phase::writing) {
      close();
    }
  }

  // Delivers the response of the request being served (I/O thread).
  void respond(HttpResponse response, bool closing = false) {
    // Ignored outside serving, so a late answer, or one for a connection that has moved on, writes
    // nothing.
    if (phase_ != Phase::serving) return;
    if (closing) response.close = true;
    write_response(std::move(response));
  }

  // The handle given to a stream's owner. send and close may be called from any thread: they only
  // post work to the I/O thread, and the weak_ptr drops that work once the connection is gone.
  struct Stream : HttpStream {
    std::weak_ptr<HttpConnection> connection;
    asio::io_context* io = nullptr;
    std::atomic<bool> closed_flag{false};

    bool send(std::string bytes) override {
      // False once closed, so a subscriber knows to drop the stream.
      if (closed_flag) return false;
      asio::post(*io, [weak = connection, bytes = std::move(bytes)]() mutable {
        if (auto c = weak.lock()) c->stream_write(std::move(bytes));
      });
      return true;
    }
    void close() override {
      // exchange ensures only the first close posts anything.
      if (closed_flag.exchange(true)) return;
      asio::post(*io, [weak = connection] {
        if (auto c = weak.lock()) c->close();
      });
    }
    bool closed() const override { return closed_flag; }
  };

 private:
  friend struct HttpServer::State;

  void leave_untrusted() {
    if (in_untrusted_) {
      state_.untrusted.erase(*in_untrusted_);
      in_untrusted_.reset();
      --state_.untrusted_count;
    }
  }

  void arm(Clock::time_point deadline) {
    // Each arm gets a new generation; a timer that fires after a later arm, a cancel or a close
    // sees a different generation and leaves the connection open.
    const std::uint64_t generation = ++generation_;
    timer_.expires_at(deadline);
    timer_.async_wait([self = shared_from_this(), generation](const std::error_code& ec) {
      if (!ec && generation == self->generation_) self->close();
    });
  }

  // Waits for the next request; bytes of it may already be buffered.
  void wait_for_request() {
    // With no bytes buffered this is an idle wait: trusted_idle for a trusted connection,
    // header_deadline otherwise, both counted from now. Bytes already buffered from a pipelined
    // request start the head at once.
    phase_ = Phase::waiting;
    mark_waiting();
    if (buffer_.empty()) {
      arm(trusted_ ? waiting_since_ + state_.options.trusted_idle : waiting_since_ + state_.options.header_deadline);
    } else {
      begin_head();
    }
    read_head();
  }

  void begin_head() {
    phase_ = Phase::head;
    // A trusted connection gets a fresh header_deadline. An untrusted one is measured from when it
    // started waiting, so trickling bytes slowly earns no extra time.
    arm(trusted_ ? Clock::now() + state_.options.header_deadline : waiting_since_ + state_.options.header_deadline);
  }

  void read_head() {
    if (try_parse_head()) return;
    // The buffer grows by one chunk for the read and is cut back to the bytes actually received.
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kReadChunk);
    socket_.async_read_some(asio::buffer(buffer_.data() + had, kReadChunk),
                            [self = shared_from_this(), had](const std::error_code& ec, std::size_t n) {
                              self->buffer_.resize(had + n);
                              if (ec || self->phase_ == Phase::closed) return self->close();
                              // The first bytes after an idle wait switch the deadline from idle
                              // to head.
                              if (self->phase_ == Phase::waiting) self->begin_head();
                              self->read_head();
                            });
  }

  // Parses a complete header block from the buffer; false when more bytes are needed.
  bool try_parse_head() {
    if (buffer_.empty()) return false;
    const auto end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) {
      // Without the blank line yet, a buffer already over the limit cannot hold an acceptable
      // head.
      if (buffer_.size() > state_.options.header_limit) {
        refuse(plain_response(431, "The request's headers are too large."));
        return true;
      }
      return false;
    }
    // The head with its blank line must fit: with a limit of 8,192, a blank line found at 8,190
    // makes 8,194 bytes and is refused.
    if (end + 4 > state_.options.header_limit) {
      refuse(plain_response(431, "The request's headers are too large."));
      return true;
    }
    // Passing up to end + 2 keeps the last header's CRLF, so each header line ends with one.
    ParsedHead parsed = parse_head(std::string_view(buffer_).substr(0, end + 2));
    // What follows the head stays buffered: it is this request's body or the next request.
    buffer_.erase(0, end + 4);
    if (parsed.error_status) {
      refuse(plain_response(parsed.error_status, "The request could not be read."));
      return true;
    }
    request_ = std::move(parsed.request);
    const std::string* connection = request_.header("connection");
    http10_ = parsed.http10;
    // HTTP/1.0 keeps the connection only when asked with keep-alive; HTTP/1.1 keeps it unless
    // asked to close.
    keep_alive_ = parsed.http10 ? has_token(connection, "keep-alive") : !has_token(connection, "close");
    head_only_ = request_.method == "HEAD";

    // Admission is decided from the head alone, before any body is read; a refusal never reads the
    // body.
    HttpAdmission admission = state_.handlers.admit(request_);
    if (admission.refusal) {
      refuse(std::move(*admission.refusal));
      return true;
    }
    // The size limit is checked after admission, so a refusal from admit takes precedence over
    // 413.
    if (request_.content_length > state_.options.body_limit) {
      refuse(plain_response(413, "The request is too large."));
      return true;
    }
    // Once trusted, a connection stays trusted and leaves the untrusted list, so it can no longer
    // be evicted to make room.
    if (admission.trusted && !trusted_) {
      trusted_ = true;
      leave_untrusted();
    }
    read_body();
    return true;
  }

  void read_body() {
    phase_ = Phase::body;
    const std::size_t want = request_.content_length;
    // Bytes beyond this request's body stay buffered for the next pipelined request.
    const std::size_t have = std::min(want, buffer_.size());
    request_.body.assign(buffer_, 0, have);
    buffer_.erase(0, have);
    // The body is already complete, so no read or deadline is needed.
    if (have == want) return serve();
    arm(Clock::now() + state_.options.body_deadline);
    auto read = [self = shared_from_this(), want, have] {
      self->request_.body.resize(want);
      asio::async_read(self->socket_, asio::buffer(self->request_.body.data() + have, want - have),
                       [self](const std::error_code& ec, std::size_t) {
                         if (ec || self->phase_ == Phase::closed) return self->close();
                         self->serve();
                       });
    };
    // A client that sent Expect: 100-continue waits for this interim line before sending the body.
    if (has_token(request_.header("expect"), "100-continue")) {
      // A member, so the bytes outlive the asynchronous write.
      continue_line_ = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(continue_line_),
                        [self = shared_from_this(), read](const std::error_code& ec, std::size_t) {
                          if (ec || self->phase_ == Phase::closed) return self->close();
                          read();
                        });
    } else {
      read();
    }
  }

  void serve() {
    phase_ = Phase::serving;
    ++generation_;
    // No deadline runs while the handler works.
    timer_.cancel();
    // The responder keeps the server's state alive, so a late answer from a command that
    // outlives the server is dropped safely.
    HttpResponder responder = [weak = weak_from_this(), state = state_.shared_from_this(),
                               once = std::make_shared<std::atomic<bool>>(false)](HttpResponse response) {
      // `once` lets only the first answer through, and nothing is posted after the server has
      // finished stopping. The posted respond then runs on the I/O thread, where all connection
      // state lives.
      if (once->exchange(true) || state->stopped.load()) return;
      asio::post(state->io, [weak, response = std::move(response)]() mutable {
        if (auto c = weak.lock()) c->respond(std::move(response));
      });
    };
    state_.handlers.serve(std::move(request_), std::move(responder));
  }

  // Writes the head and the body parts in one gather write.
  void write_response(HttpResponse response) {
    phase_ = Phase::writing;
    // The connection closes after this response when the client did not ask to keep it or the
    // server is stopping.
    if (!keep_alive_ || state_.stopping) response.close = true;
    const bool streaming = static_cast<bool>(response.stream);
    // A stream has no length; its end is the connection's end, hence the close and no
    // Content-Length.
    if (streaming) response.close = true;
    std::size_t length = 0;
    for (const BodyPart& part : response.body) length += part_size(part);

    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, platform::http_reason_phrase(response.status));
    for (const auto& [name, value] : response.headers) fmt::format_to(std::back_inserter(head), "{}: {}\r\n", name, value);
    if (!streaming) fmt::format_to(std::back_inserter(head), "Content-Length: {}\r\n", length);
    if (response.close) {
      head += "Connection: close\r\n";
    } else {
      // An HTTP/1.0 client needs an explicit keep-alive. The timeout is in whole seconds,
      // truncated: 1,500 ms gives timeout=1.
      if (http10_) head += "Connection: keep-alive\r\n";
      const auto idle = trusted_ ? state_.options.trusted_idle : state_.options.header_deadline;
      fmt::format_to(std::back_inserter(head), "Keep-Alive: timeout={}\r\n",
                     std::chrono::duration_cast<std::chrono::seconds>(idle).count());
    }
    head += "\r\n";

    // Head and response are members so that their buffers outlive the gather write.
    response_ = std::move(response);
    response_head_ = std::move(head);
    std::vector<asio::const_buffer> buffers{asio::buffer(response_head_)};
    // A HEAD reply sends the head, with the body's Content-Length, but no body.
    if (!head_only_) {
      for (const BodyPart& part : response_.body) buffers.push_back(part_buffer(part));
    }
    const std::size_t total = response_head_.size() + (head_only_ ? 0 : length);
    arm(Clock::now() + kWriteDeadline);
    asio::async_write(socket_, buffers, [self = shared_from_this(), total](const std::error_code& ec, std::size_t) {
      if (ec || self->phase_ == Phase::closed) return self->close();
      self->written(total);
    });
  }

  void written(std::size_t total) {
    // Moving the response out releases its body, and shrink_to_fit frees the head, before the next
    // phase.
    HttpResponse done = std::move(response_);
    response_ = HttpResponse();
    response_head_.clear();
    response_head_.shrink_to_fit();
    // The size counted includes the head.
    if (total >= state_.handlers.large_reply && state_.handlers.after_large_reply) state_.handlers.after_large_reply();
    // A stream follows its head, a closing response lingers, and anything else waits for the next
    // request.
    if (done.stream) return begin_stream(std::move(done.stream));
    if (done.close) return linger();
    wait_for_request();
  }

  void begin_stream(std::function<void(std::shared_ptr<HttpStream>)> take) {
    phase_ = Phase::streaming;
    ++generation_;
    // A stream has no deadline; it ends when the client goes away or the stream is closed.
    timer_.cancel();
    stream_ = std::make_shared<Stream>();
    stream_->connection = weak_from_this();
    stream_->io = &state_.io;
    // The client sends nothing more; a read ends when it goes away.
    buffer_.resize(kReadChunk);
    watch_stream_end();
    // The owner receives the stream only once the head is sent and the end is being watched.
    take(stream_);
  }

  void watch_stream_end() {
    // Reads and discards anything the client sends; an error or EOF closes the connection.
    socket_.async_read_some(asio::buffer(buffer_.data(), buffer_.size()),
                            [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                              if (ec || self->phase_ == Phase::closed) return self->close();
                              self->watch_stream_end();
                            });
  }

  void stream_write(std::string bytes) {
    if (phase_ != Phase::streaming) return;
    stream_queue_.push_back(std::move(bytes));
    // A write starts only when the queue was empty, so at most one async_write is in flight and
    // frames keep their order.
    if (stream_queue_.size() == 1) stream_next();
  }

  void stream_next() {
    if (stream_queue_.empty() || phase_ != Phase::streaming) return;
    asio::async_write(socket_, asio::buffer(stream_queue_.front()),
                      [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                        if (ec || self->phase_ == Phase::closed) return self->close();
                        // The front is popped only after it has been written, since the write
                        // reads from it.
                        self->stream_queue_.pop_front();
                        self->stream_next();
                      });
  }

  // Answers with `response` without reading the request's body, then closes.
  void refuse(HttpResponse response) {
    // A refusal leaves the body unread, so the connection cannot be reused.
    response.close = true;
    keep_alive_ = false;
    // respond only writes while serving.
    phase_ = Phase::serving;
    respond(std::move(response));
  }

  // Ends the connection after a response: no more sending, and what the client still sends
  // is read and dropped for a moment, so that a close never discards the response.
  void linger() {
    phase_ = Phase::lingering;
    std::error_code ignored;
    // Stops sending, so the client sees the response end while its remaining bytes are still read.
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    arm(Clock::now() + kLingerLimit);
    buffer_.resize(kReadChunk);
    drain();
  }

  void drain() {
    // Reads until the client closes, an error occurs, or the linger timer closes the connection.
    socket_.async_read_some(asio::buffer(buffer_.data(), buffer_.size()),
                            [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                              if (ec || self->phase_ == Phase::closed) return self->close();
                              self->drain();
                            });
  }

  HttpServer::State& state_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::uint64_t generation_ = 0;
  Phase phase_ = Phase::waiting;
  bool trusted_ = false;
  bool keep_alive_ = true;
  bool http10_ = false;
  bool head_only_ = false;
  // Set by mark_waiting each time the connection starts waiting for a request.
  Clock::time_point waiting_since_ = Clock::now();
  // Holds a value only while the connection is untrusted.
  std::optional<std::list<HttpConnection*>::iterator> in_untrusted_;
  std::string buffer_;
  HttpRequest request_;
  HttpResponse response_;
  std::string response_head_;
  std::string continue_line_;
  std::shared_ptr<Stream> stream_;
  std::deque<std::string> stream_queue_;
};

void HttpServer::State::accept() {
  acceptor.async_accept([this](const std::error_code& ec, tcp::socket socket) {
    // After stop, no new accept is queued.
    if (stopping) return;
    if (!ec) {
      admit_socket(std::move(socket));
      return accept();
    }
    // Out of descriptors or memory: try again in a moment rather than spin.
    accept_pause.expires_after(kAcceptPause);
    accept_pause.async_wait([this](const std::error_code&) {
      if (!stopping) accept();
    });
  });
}

void HttpServer::State::admit_socket(tcp::socket socket) {
  // Make room: the oldest untrusted connection goes, whatever it is doing. The newcomer is
  // never the one turned away, so a client that brings the token always gets to show it.
  if (untrusted_count >= options.max_untrusted && !untrusted.empty()) untrusted.front()->close();
  std::error_code ignored;
  // Disables Nagle's algorithm, so small responses and event frames are sent without delay.
  socket.set_option(tcp::no_delay(true), ignored);
  auto connection = std::make_shared<HttpConnection>(*this, std::move(socket));
  connections.insert(connection);
  ++connection_count;
  connection->start();
}

void HttpServer::State::begin_stop(std::promise<void>& done) {
  // Runs on the I/O thread; from here on, write_response closes after each response.
  stopping = true;
  std::error_code ignored;
  acceptor.close(ignored);
  accept_pause.cancel();
  // A copy, because stop and close erase from `connections` while it is walked.
  std::vector<std::shared_ptr<HttpConnection>> open(connections.begin(), connections.end());
  for (auto& c : open) c->stop();
  if (connections.empty()) {
    finish_stop();
    done.set_value();
    return;
  }
  // Give the stopping responses a moment to leave, then close what is left.
  auto timer = std::make_shared<asio::steady_timer>(io, kStopGrace);
  // `done` lives in HttpServer::stop, which waits for it to be set.
  timer->async_wait([this, timer, &done](const std::error_code&) {
    finish_stop();
    done.set_value();
  });
}

void HttpServer::State::finish_stop() {
  // Responders drop answers from now on.
  stopped = true;
  std::vector<std::shared_ptr<HttpConnection>> open(connections.begin(), connections.end());
  for (auto& c : open) c->close();
  // io.stop makes run return even though the work guard is held.
  io.stop();
}

HttpServer::HttpServer(HttpHandlers handlers, HttpServerOptions options) : state_(std::make_shared<State>()) {
  state_->handlers = std::move(handlers);
  state_->options = options;
}

HttpServer::~HttpServer() { stop(); }

std::variant<int, std::string> HttpServer::listen(int port) {
  std::error_code ec;
  // Binds to the IPv4 loopback address only. Port 0 lets the system choose, and the port actually
  // bound is returned.
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  state_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) state_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) state_->acceptor.bind(endpoint, ec);
  if (!ec) state_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::error_code ignored;
    // Closing the acceptor after a failure lets listen be called again.
    state_->acceptor.close(ignored);  // so that another port can be tried
    return ec.message();
  }
  return static_cast<int>(state_->acceptor.local_endpoint().port());
}

void HttpServer::start() {
  // The first accept is queued before the thread starts running the context.
  state_->accept();
  state_->thread = std::thread([state = state_] {
    // The guard keeps run from returning while the server is idle.
    auto work = asio::make_work_guard(state->io);
    state->io.run();
  });
}

void HttpServer::stop() {
  // A server never started, or already stopped (its thread joined), has nothing to stop.
  if (!state_->thread.joinable()) return;
  std::promise<void> done;
  auto finished = done.get_future();
  // Stopping runs on the I/O thread, which owns the connections. The caller waits until it has
  // finished before joining.
  asio::post(state_->io, [this, &done] { state_->begin_stop(done); });
  finished.wait();
  state_->thread.join();
}

// Both counts are atomic, so they can be read from any thread.
std::size_t HttpServer::connections() const { return state_->connection_count; }

std::size_t HttpServer::untrusted_connections() const { return state_->untrusted_count; }

}  // namespace tolvane::host

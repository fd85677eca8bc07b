#include "tests/support/messages_api_stub.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "fuzz/framing.h"
#include "fuzz/seeds.h"

namespace tolvane::testing {

namespace {

using asio::awaitable;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
// Errors come back as the first tuple element instead of being thrown, so a coroutine can just
// return on a broken connection.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string head(int status, std::size_t length, std::string_view content_type) {
  return "HTTP/1.1 " + std::to_string(status) + " Stub\r\nContent-Type: " + std::string(content_type) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

// Parses the request line and headers of `text` (up to the blank line).
bool parse_head(std::string_view text, StubRequest& request) {
  // The request line needs two spaces. For example, "POST /v1/messages HTTP/1.1" gives method POST
  // and target /v1/messages.
  std::size_t line_end = text.find("\r\n");
  std::string_view line = text.substr(0, line_end);
  std::size_t first = line.find(' ');
  std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, second - first - 1));
  // Header names are trimmed and lowered, and values are trimmed. The loop stops at an empty line
  // or at the end of `text`, and any header line without a colon rejects the whole head.
  while (line_end != std::string_view::npos && line_end + 2 < text.size()) {
    std::size_t start = line_end + 2;
    line_end = text.find("\r\n", start);
    line = text.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    request.headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return true;
}

// A throw-away self-signed certificate for 127.0.0.1, made in memory.
void use_self_signed_certificate(asio::ssl::context& context) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("could not make a test certificate");
  // Version value 2 means an X.509 v3 certificate, which the subjectAltName extension needs. It is
  // valid from a minute ago for a day, so small clock differences do not matter.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, and the certificate is signed below with its own key,
  // which makes it self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1")) {
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
  }
  X509_sign(cert, key, EVP_sha256());
  SSL_CTX* native = context.native_handle();
  bool ok = SSL_CTX_use_certificate(native, cert) == 1 && SSL_CTX_use_PrivateKey(native, key) == 1;
  // The SSL context now holds its own references, so the local ones are freed whether loading
  // worked or not.
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("could not load the test certificate");
}

}  // namespace

// Names are compared exactly and the first match wins; stored names are lowercase, so lookups must
// use lowercase too.
std::optional<std::string> StubRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

StubReply StubReply::with_status(int status, std::string body, std::string_view content_type) {
  // Every scripted answer is also a seed of the reply fuzz target.
  fuzz::keep_seed("messages_reply", fuzz::frame_reply(status, body));
  StubReply reply;
  reply.bytes = head(status, body.size(), content_type) + body;
  return reply;
}

// Empty bytes make exchange write nothing, so the client sees the connection close without a
// reply.
StubReply StubReply::closed() { return StubReply{}; }

// The line goes in before the blank line: "...close\r\n\r\n" becomes "...close\r\nX: y\r\n\r\n". A
// reply with no head, such as closed(), stays unchanged.
StubReply&& StubReply::with_header(std::string_view line) && {
  std::size_t end = bytes.find("\r\n\r\n");
  if (end != std::string::npos) bytes.insert(end, "\r\n" + std::string(line));
  return std::move(*this);
}

// Content-Length announces the whole body but only `sent` bytes follow: a 40-byte body with `sent`
// 10 leaves 30 bytes missing when the connection closes.
StubReply StubReply::cut_short(int status, std::string_view body, std::size_t sent) {
  StubReply reply;
  reply.bytes = head(status, body.size(), "application/json") + std::string(body.substr(0, sent));
  return reply;
}

struct MessagesApiStub::Server {
  Mode mode;
  // Declared before the io context: connections still open when it goes hold TLS state.
  asio::ssl::context tls{asio::ssl::context::tls_server};
  asio::io_context io;
  tcp::acceptor acceptor{io};
  int port = 0;
  std::thread thread;
  // The count goes up for every accepted connection and never goes down, so kMaxConnections caps
  // connections over the stub's life, not connections open at once.
  std::size_t connections = 0;  // touched by the io thread only

  mutable std::mutex mutex;
  std::deque<StubReply> script;
  std::vector<StubRequest> received;

  // An empty script gives a 500 error reply instead of blocking, so an unexpected extra request
  // shows up in the test.
  StubReply next_reply() {
    std::lock_guard lock(mutex);
    if (script.empty()) {
      return StubReply::with_status(
          500, R"({"type":"error","error":{"type":"stub_error","message":"The stub has no scripted reply left."}})");
    }
    StubReply reply = std::move(script.front());
    script.pop_front();
    return reply;
  }

  awaitable<void> pause(std::chrono::milliseconds wait) {
    if (wait.count() <= 0) co_return;
    asio::steady_timer timer(io, wait);
    co_await timer.async_wait(use_tuple);
  }

  // Reads one request, records it, and answers from the script.
  template <class Stream>
  awaitable<void> exchange(Stream& stream) {
    // The head is read until its blank line, refusing it once it passes kMaxHeadBytes. A request
    // that fails to arrive or to parse is neither recorded nor answered, and takes nothing from
    // the script.
    std::string data;
    char chunk[16 * 1024];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (data.size() > kMaxHeadBytes) co_return;
      auto [error, n] = co_await stream.async_read_some(asio::buffer(chunk), use_tuple);
      if (error) co_return;
      data.append(chunk, n);
    }
    StubRequest request;
    if (!parse_head(std::string_view(data).substr(0, head_end + 2), request)) co_return;
    std::size_t length = 0;
    // A Content-Length that does not parse counts as 0; bytes past the declared length are
    // dropped.
    if (auto declared = request.header("content-length")) length = std::strtoull(declared->c_str(), nullptr, 10);
    if (length > kMaxBodyBytes) co_return;
    std::size_t body_start = head_end + 4;
    while (data.size() - body_start < length) {
      auto [error, n] = co_await stream.async_read_some(asio::buffer(chunk), use_tuple);
      if (error) co_return;
      data.append(chunk, n);
    }
    request.body = data.substr(body_start, length);
    {
      std::lock_guard lock(mutex);
      received.push_back(std::move(request));
    }

    StubReply reply = next_reply();
    // delay comes before the reply is written; hold keeps the connection open afterwards until
    // serve's limit or the hold ends.
    co_await pause(reply.delay);
    if (!reply.bytes.empty()) co_await asio::async_write(stream, asio::buffer(reply.bytes), use_tuple);
    co_await pause(reply.hold);
  }

  awaitable<void> serve(tcp::socket socket) {
    asio::steady_timer limit(io, kConnectionLimit);
    if (mode == Mode::https_untrusted) {
      asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
      auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, use_tuple);
      if (error) co_return;  // the client refused the certificate: nothing was sent
      // The || operator races the exchange against kConnectionLimit and cancels whichever is still
      // running when the other finishes.
      co_await (exchange(stream) || limit.async_wait(use_tuple));
      asio::error_code ignored;
      stream.lowest_layer().close(ignored);
    } else {
      co_await (exchange(socket) || limit.async_wait(use_tuple));
      asio::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
    }
  }

  awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(use_tuple);
      if (error) co_return;
      // The dropped socket is destroyed when this loop iteration ends, which closes it.
      if (++connections > kMaxConnections) continue;  // dropped: the socket closes here
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

MessagesApiStub::MessagesApiStub(Mode mode) : server_(std::make_unique<Server>()) {
  server_->mode = mode;
  if (mode == Mode::https_untrusted) use_self_signed_certificate(server_->tls);
  // Port 0 lets the system choose a free port; the chosen port is read back after bind.
  tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
  server_->acceptor.open(loopback.protocol());
  server_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  server_->acceptor.bind(loopback);
  server_->acceptor.listen();
  server_->port = server_->acceptor.local_endpoint().port();
  // The accept loop is queued before the thread starts, so io.run has work and does not return at
  // once.
  asio::co_spawn(server_->io, server_->accept_loop(), asio::detached);
  server_->thread = std::thread([server = server_.get()] { server->io.run(); });
}

MessagesApiStub::~MessagesApiStub() {
  // stop abandons pending coroutines, including connections still in a delay or hold, so the join
  // does not wait for them.
  server_->io.stop();
  server_->thread.join();
}

int MessagesApiStub::port() const { return server_->port; }

std::string MessagesApiStub::base() const {
  return std::string(server_->mode == Mode::https_untrusted ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(port());
}

void MessagesApiStub::push(StubReply reply) {
  std::lock_guard lock(server_->mutex);
  server_->script.push_back(std::move(reply));
}

std::vector<StubRequest> MessagesApiStub::requests() const {
  std::lock_guard lock(server_->mutex);
  // Returns a copy taken under the lock, so the test can read it while the io thread keeps
  // appending.
  return server_->received;
}

}  // namespace tolvane::testing

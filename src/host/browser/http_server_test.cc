/*
 * Runs a real HttpServer in this process and drives it over loopback with raw sockets, checking
 * the bytes it sends back. Each test calls the fixture's start, which installs admit, serve and
 * stopping handlers, binds any free port and starts the I/O thread; TearDown stops whatever is
 * still running. The handlers run on the server's I/O thread, so the state they share with the
 * test thread is an atomic counter and a mutex-guarded responder. The cases cover parsing and
 * refusals, keep-alive, write shape, deadlines, eviction of untrusted connections, and shutdown.
 */
#include "host/browser/http_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "tests/support/raw_socket.h"

namespace tolvane::host {
namespace {

using namespace std::chrono_literals;

using Socket = tolvane::testing::RawSocket;

// A server that answers every request with "METHOD PATH BODY" and trusts requests that
// carry "X-Trust: yes".
class ServerTest : public ::testing::Test {
 protected:
  // Fatal assertions here return only from start, so a failed listen leaves the server unstarted
  // rather than ending the test.
  void start(HttpServerOptions options = {}) {
    HttpHandlers handlers;
    // Counts every request that reaches the host, so a test can tell which malformed heads were
    // refused before admit.
    handlers.admit = [this](const HttpRequest& req) {
      ++admitted;
      HttpAdmission admission;
      // Looked up in lower case because the server stores header names that way.
      const std::string* trust = req.header("x-trust");
      admission.trusted = trust && *trust == "yes";
      // Any value of X-Refuse refuses, and it is checked after trust, so one request can be both
      // trusted and refused.
      if (req.header("x-refuse")) {
        HttpResponse refusal;
        refusal.status = 403;
        refusal.body.emplace_back(std::string("no"));
        admission.refusal = std::move(refusal);
      }
      return admission;
    };
    // A /later request is left unanswered and its responder is kept, so the stop test can let the
    // server answer it with `stopping`.
    handlers.serve = [this](HttpRequest req, HttpResponder respond) {
      if (req.path == "/later") {
        std::lock_guard lock(held_mutex);
        held = std::move(respond);
        return;
      }
      HttpResponse response;
      response.headers.emplace_back("Content-Type", "text/plain");
      // Uses all three BodyPart kinds in one reply, so a body of "hello" on POST /one comes back
      // as "POST /one hello!".
      response.body.emplace_back(req.method + " " + req.path + " ");
      response.body.emplace_back(std::vector<std::uint8_t>(req.body.begin(), req.body.end()));
      response.body.emplace_back(std::string_view("!"));
      respond(std::move(response));
    };
    handlers.stopping = [] {
      HttpResponse response;
      response.status = 503;
      response.body.emplace_back(std::string("bye"));
      return response;
    };
    server = std::make_unique<HttpServer>(std::move(handlers), options);
    auto bound = server->listen(0);
    ASSERT_TRUE(std::holds_alternative<int>(bound));
    port = std::get<int>(bound);
    server->start();
  }
  // Skipped when a test has already destroyed the server.
  void TearDown() override {
    if (server) server->stop();
  }

  std::unique_ptr<HttpServer> server;
  int port = 0;
  std::atomic<int> admitted{0};
  std::mutex held_mutex;
  HttpResponder held;
};

TEST_F(ServerTest, MalformedHeadsAreRefusedAndTheConnectionCloses) {
  start();
  // "too large a body" asks for 8388609 bytes, one more than the default body_limit of 8388608;
  // the 17 KiB header is over the 16 KiB header_limit, and the unfinished copy shows the cap is
  // enforced before any blank line arrives.
  struct Case {
    const char* what;
    std::string head;
    const char* status;
  } cases[] = {
      {"no target", "GET\r\n\r\n", "HTTP/1.1 400 "},
      {"not a path", "GET example.com HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"other version", "GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 "},
      {"no colon", "GET / HTTP/1.1\r\nHost 1\r\n\r\n", "HTTP/1.1 400 "},
      {"space before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", "HTTP/1.1 400 "},
      {"folded line", "GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n", "HTTP/1.1 400 "},
      {"control character", "GET / HTTP/1.1\r\nX-A: a\x01" "b\r\n\r\n", "HTTP/1.1 400 "},
      {"bad length", "POST / HTTP/1.1\r\nContent-Length: 12a\r\n\r\n", "HTTP/1.1 400 "},
      {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400 "},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", "HTTP/1.1 400 "},
      {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 501 "},
      {"too large a body", "POST / HTTP/1.1\r\nContent-Length: 8388609\r\n\r\n", "HTTP/1.1 413 "},
      {"headers too large", "GET / HTTP/1.1\r\nX-A: " + std::string(17 * 1024, 'a') + "\r\n\r\n", "HTTP/1.1 431 "},
      {"headers too large, unfinished", "GET / HTTP/1.1\r\nX-A: " + std::string(17 * 1024, 'a'), "HTTP/1.1 431 "},
  };
  // Each case gets a fresh connection because every refusal closes its connection.
  for (const Case& c : cases) {
    Socket s(port);
    s.send(c.head);
    s.until("\r\n\r\n");
    s.finish();
    std::string reply = s.until_closed();
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << c.what << ": " << reply.substr(0, 80);
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << c.what;
  }
  EXPECT_EQ(admitted, 1);  // only the well-formed, too-large request reached the host
}

// Twenty requests are pipelined before any reply is read; the bodies "10" to "29" are each two
// bytes, matching Content-Length 2.
TEST_F(ServerTest, KeepAliveServesAnyNumberOfRequestsInOrder) {
  start();
  Socket s(port);
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    s.send("POST /n HTTP/1.1\r\nContent-Length: 2\r\n\r\n" + std::to_string(10 + i));
    expected += "POST /n " + std::to_string(10 + i) + "!";
  }
  std::string all = s.until(std::to_string(29) + "!");
  std::string bodies;
  // Takes each body from a head's blank line up to the next status line; for the last reply find
  // returns npos, so substr keeps the rest of the text.
  for (std::size_t at = 0; (at = all.find("\r\n\r\n", at)) != std::string::npos; at += 4) {
    bodies += all.substr(at + 4, all.find("HTTP/1.1", at) - at - 4);
  }
  EXPECT_EQ(bodies, expected);
  EXPECT_EQ(all.find("Connection: close"), std::string::npos);
  // An untrusted connection advertises the 5000 ms header deadline as 5 seconds.
  EXPECT_NE(all.find("Keep-Alive: timeout=5\r\n"), std::string::npos);
}

// The server's end of the connection whose client end is `client` (the server runs in this
// process), or -1.
int server_end(int server_port, const Socket& client) {
  // This works only because the server runs in this process: the listening socket and ordinary
  // files fail getpeername, and a socket matches when its local port is the server's and its peer
  // is the client's port. If several sockets match, the last one found is returned.
  int found = -1;
  DIR* fds = ::opendir("/proc/self/fd");
  while (dirent* entry = fds ? ::readdir(fds) : nullptr) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_in local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 || local.sin_family != AF_INET) {
      continue;
    }
    if (ntohs(local.sin_port) == server_port && ntohs(peer.sin_port) == client.local_port()) found = fd;
  }
  if (fds) ::closedir(fds);
  return found;
}

TEST_F(ServerTest, EachReplyLeavesAtOnceInOneSegment) {
  start();
  Socket s(port);
  for (int i = 0; i < 3; ++i) {
    // Only the change in the segment count matters, so the head and the three body parts must
    // arrive as one segment.
    const unsigned before = s.data_segments_in();
    s.clear();
    // A head and a body of three parts: written together, they arrive together.
    s.send("POST /one HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_NE(s.until("POST /one hello!").find("POST /one hello!"), std::string::npos);
    EXPECT_EQ(s.data_segments_in() - before, 1u) << "reply " << i;
  }
  // Small replies are not held back waiting for the client's acknowledgement.
  const int fd = server_end(port, s);
  // TCP_NODELAY is read from the server's side of the socket, not the client's.
  ASSERT_GE(fd, 0);
  int no_delay = 0;
  socklen_t size = sizeof no_delay;
  ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &size), 0);
  EXPECT_NE(no_delay, 0);
}

TEST_F(ServerTest, HeadContinueAndHttp10) {
  start();
  {
    Socket s(port);
    s.send("HEAD /h HTTP/1.1\r\n\r\n");
    std::string reply = s.until("\r\n\r\n");
    // The 9 is "HEAD /h " (8 bytes) plus "!", the length a GET to /h would have had.
    EXPECT_NE(reply.find("Content-Length: 9\r\n"), std::string::npos) << reply;
    s.send("GET /g HTTP/1.1\r\n\r\n");
    // A second request on the same connection would show any HEAD body bytes that had been sent by
    // mistake.
    reply = s.until("GET /g !");
    EXPECT_EQ(reply.find("HEAD /h"), std::string::npos) << "a HEAD reply carries no body";
  }
  {
    Socket s(port);
    s.send("POST /c HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    // The interim reply must come before the client sends any body, and it must be nothing but a
    // status line.
    EXPECT_EQ(s.until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    s.send("abc");
    EXPECT_NE(s.until("!").find("POST /c abc!"), std::string::npos);
  }
  {
    Socket s(port);
    s.send("GET /old HTTP/1.0\r\n\r\n");
    std::string reply = s.until_closed();
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(reply.find("GET /old !"), std::string::npos);
  }
  {
    Socket s(port);
    s.send("GET /old HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_NE(s.until("!").find("Connection: keep-alive\r\n"), std::string::npos);
    // HTTP/1.0 stays open only when the client asks for keep-alive, and the reply echoes that
    // header.
    EXPECT_FALSE(s.closed(200ms));
  }
}

TEST_F(ServerTest, ARefusalIsAnsweredWithoutWaitingForTheBody) {
  start();
  Socket s(port);
  // Only "partial" of the 100000 declared bytes is sent, so a reply proves the server did not wait
  // for the body.
  s.send("POST /x HTTP/1.1\r\nX-Refuse: 1\r\nContent-Length: 100000\r\n\r\npartial");
  std::string reply = s.until("\r\n\r\nno");
  EXPECT_TRUE(s.closed(3000ms));  // after a moment of reading what the client still sends
  EXPECT_EQ(reply.rfind("HTTP/1.1 403 ", 0), 0u) << reply;
  EXPECT_NE(reply.find("\r\n\r\nno"), std::string::npos);
}

TEST_F(ServerTest, WaitingConnectionsHaveDeadlinesUnlessTrusted) {
  // The short header deadline shows that untrusted waiting connections close; the two-second
  // trusted idle appears in Keep-Alive as timeout=2.
  start({.header_deadline = 300ms, .trusted_idle = 2000ms});
  Socket idle(port);
  Socket partial(port);
  partial.send("GET / HTTP/1.1\r\n");
  Socket trusted(port);
  trusted.send("GET /t HTTP/1.1\r\nX-Trust: yes\r\n\r\n");
  EXPECT_NE(trusted.until("!").find("Keep-Alive: timeout=2\r\n"), std::string::npos);
  EXPECT_TRUE(idle.closed(1000ms));
  EXPECT_TRUE(partial.closed(1000ms));
  // Idle past the header deadline, the trusted one is still served...
  EXPECT_FALSE(trusted.closed(500ms));
  trusted.clear();
  trusted.send("GET /again HTTP/1.1\r\n\r\n");
  EXPECT_NE(trusted.until("!").find("GET /again !"), std::string::npos);
  // ...but a request it starts must still be finished in time.
  trusted.send("GET /slow HTTP/1.1\r\n");
  EXPECT_TRUE(trusted.closed(1000ms));
}

TEST_F(ServerTest, ANewConnectionTakesThePlaceOfTheOldestUntrustedOne) {
  // The trusted connection is opened first, so it is never among the three counted.
  start({.max_untrusted = 3});
  Socket trusted(port);
  trusted.send("GET /t HTTP/1.1\r\nX-Trust: yes\r\n\r\n");
  trusted.until("!");
  auto untrusted_become = [&](std::size_t n) {
    // Accepting happens on the I/O thread, so the count is polled for up to about a second;
    // waiting after each connect also fixes the accept order a, b, c.
    for (int i = 0; i < 500 && server->untrusted_connections() != n; ++i) std::this_thread::sleep_for(2ms);
    return server->untrusted_connections() == n;
  };
  Socket a(port);
  ASSERT_TRUE(untrusted_become(1));
  Socket b(port);
  ASSERT_TRUE(untrusted_become(2));
  Socket c(port);
  ASSERT_TRUE(untrusted_become(3));
  // Even while all of them have only just arrived, the newcomer is served and the oldest goes.
  Socket d(port);
  EXPECT_TRUE(a.closed(1000ms));
  d.send("GET /d HTTP/1.1\r\n\r\n");
  EXPECT_NE(d.until("!").find("GET /d !"), std::string::npos);
  // Requests on a kept-alive connection do not make it younger: b is still the oldest.
  for (int i = 0; i < 3; ++i) {
    b.clear();
    b.send("GET /b HTTP/1.1\r\n\r\n");
    EXPECT_NE(b.until("!").find("GET /b !"), std::string::npos);
  }
  // After d has taken a's place, b is the oldest; e takes b's place and leaves c, d and e, still
  // three.
  Socket e(port);
  EXPECT_TRUE(b.closed(1000ms));
  EXPECT_FALSE(c.closed(100ms));
  EXPECT_EQ(server->untrusted_connections(), 3u);
  // Trusted connections never count and are never closed to make room.
  trusted.clear();
  trusted.send("GET /still HTTP/1.1\r\n\r\n");
  EXPECT_NE(trusted.until("!").find("GET /still !"), std::string::npos);
}

TEST_F(ServerTest, StoppingAnswersWaitingRequestsAndLateAnswersAreDropped) {
  start();
  Socket s(port);
  s.send("GET /later HTTP/1.1\r\n\r\n");
  auto holding = [&] {
    std::lock_guard lock(held_mutex);
    return static_cast<bool>(held);
  };
  // Polls for up to about two seconds until the serve handler has stored the responder.
  for (int i = 0; i < 400 && !holding(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(holding());
  // Stopping on another thread lets this thread read the 503 reply while stop joins the I/O
  // thread.
  std::thread stopper([&] { server->stop(); });
  std::string reply = s.until_closed();
  stopper.join();
  EXPECT_EQ(reply.rfind("HTTP/1.1 503 ", 0), 0u) << reply;
  EXPECT_NE(reply.find("\r\n\r\nbye"), std::string::npos);
  // The command's own answer, arriving after the stop (even after the server is gone), does nothing.
  server.reset();
  held(HttpResponse{});
}

}  // namespace
}  // namespace tolvane::host

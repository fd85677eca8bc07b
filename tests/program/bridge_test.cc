// The browser host's bridge under hostile clients and at shutdown, through real processes
// and raw loopback sockets.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/support/raw_socket.h"
#include "tests/support/served_app.h"
#include "tests/support/temp_dir.h"

namespace tolvane::testing {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The recursive count has no stopping condition, so this query runs until the host stops it: at
// shutdown in the first test, or at the host's own time limit in the second.
constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

using Socket = RawSocket;

// Content-Length is taken from `body.size()`, so a 31-byte body sends "Content-Length: 31". Each
// line of `extra` must end in "\r\n", because `extra` sits just before the blank line that closes
// the headers.
std::string ipc_request(int port, const std::string& token, const std::string& body, const std::string& extra = "") {
  return "POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Tolvane-Token: " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "\r\n" + body;
}

// Returns everything after the first blank line, or an empty string when the headers never
// finished. It assumes `response` holds a single reply.
std::string body_of(const std::string& response) {
  auto end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

const std::string kPrivacy = R"({"cmd":"get_privacy","args":{}})";

// Whichever way the second start goes, the first process must exit with status 0 within 2 s of
// SIGTERM. Its unfinished query must end without an "ok".
TEST(Bridge, SigtermStopsALongQueryAndTheLockOutlivesTheProcess) {
  TempDir home;
  auto first = std::make_unique<ServedApp>(home.path());
  ASSERT_TRUE(first->running()) << first->error_output();
  ASSERT_EQ(first->call("plugin:sql|load", {{"db", "sqlite:tolvane.db"}}), (Json{{"ok", "sqlite:tolvane.db"}}));
  auto query = std::async(std::launch::async, [&] {
    return first->call("plugin:sql|select", {{"db", "sqlite:tolvane.db"}, {"query", kEndless}, {"values", Json::array()}});
  });
  std::this_thread::sleep_for(300ms);
  // Confirms the query is still running when the signal arrives, so the shutdown really has to
  // interrupt it.
  ASSERT_EQ(query.wait_for(0ms), std::future_status::timeout) << "the query ended on its own";

  // Taken before the signal so that the 2 s budget below also covers the time spent starting the
  // second instance.
  const auto signalled = Clock::now();
  first->terminate();
  ServedApp second(home.path());
  if (second.running()) {
    // The second start got the lock, so the first must already be gone.
    EXPECT_TRUE(first->wait_for(0ms).has_value()) << "two instances ran at once";
  } else {
    EXPECT_NE(second.error_output().find("Tolvane is already running. Close the other instance before reopening."),
              std::string::npos)
        << second.error_output();
  }
  // This waits only for what is left of the 2 s. For example, if starting `second` took 700 ms,
  // the wait gets 1300 ms.
  auto status = first->wait_for(2000ms - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled));
  ASSERT_TRUE(status.has_value()) << "still running 2 s after SIGTERM";
  EXPECT_EQ(*status, 0);
  Json answered = query.get();
  EXPECT_FALSE(answered.contains("ok")) << answered;
  // Destroys the first ServedApp before a third is started on the same home.
  first.reset();

  // With the first gone the lock is free, and the database opens whole.
  if (!second.running()) {
    // Only reached when the second start was refused. This third start then checks that the lock
    // left with the first process and that the database still loads.
    ServedApp third(home.path());
    ASSERT_TRUE(third.running()) << third.error_output();
    EXPECT_EQ(third.call("plugin:sql|load", {{"db", "sqlite:tolvane.db"}}), (Json{{"ok", "sqlite:tolvane.db"}}));
  }
}

// The select hits the host's 5-second limit. Meanwhile both other commands must answer, and the
// database must still serve a plain select afterwards.
TEST(Bridge, OtherCommandsDoNotWaitBehindALongQuery) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running());
  ASSERT_EQ(app.call("plugin:sql|load", {{"db", "sqlite:tolvane.db"}}), (Json{{"ok", "sqlite:tolvane.db"}}));
  auto query = std::async(std::launch::async, [&] {
    return app.call("plugin:sql|select", {{"db", "sqlite:tolvane.db"}, {"query", kEndless}, {"values", Json::array()}});
  });
  std::this_thread::sleep_for(200ms);
  // A synchronous and an asynchronous command both answer while the query runs.
  EXPECT_EQ(app.call("get_privacy").count("ok"), 1u);
  EXPECT_EQ(app.call("has_projectbase", {{"path", home.path().string()}}), (Json{{"ok", false}}));
  EXPECT_EQ(query.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(query.get(), (Json{{"error", "The query ran longer than 5 seconds and was stopped."}}));
  EXPECT_EQ(app.call("plugin:sql|select", {{"db", "sqlite:tolvane.db"}, {"query", "SELECT 7 AS n"}, {"values", Json::array()}}),
            Json::parse(R"({"ok":[{"n":7}]})"));
}

TEST(Bridge, SlowUnauthenticatedClientsDoNotStopRealCalls) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(app.port()) + "\r\n";
  // A hundred clients that send a request line and then one header line now and then.
  std::vector<std::unique_ptr<Socket>> slow;
  // Each of the hundred connections sends a request line and a Host header but never the blank
  // line that would end its headers.
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<Socket>(app.port()));
    slow.back()->send("POST /ipc HTTP/1.1\r\n" + host);
  }
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(500ms);
    // Each slow client adds one header line every 500 ms, so none of them is ever complete. The
    // real call on a fresh connection must still get a 200 within 3 s.
    for (auto& s : slow) s->send("X-Slow: " + std::to_string(round) + "\r\n");
    // Each round a real call on a new connection gets its answer at once.
    Socket real(app.port());
    ASSERT_TRUE(real.send(ipc_request(app.port(), app.token(), kPrivacy)));
    std::string response = real.response(3000ms);
    ASSERT_EQ(response.rfind("HTTP/1.1 200 ", 0), 0u) << response;
    EXPECT_EQ(Json::parse(body_of(response)).count("ok"), 1u);
  }
  // A client that never finishes its headers is closed at the deadline.
  for (auto& s : slow) EXPECT_TRUE(s->closed(6000ms));
}

// Only headers are sent, so each reply must come without the server reading a body. 8388609 is 8 ×
// 1024 × 1024 + 1, one byte over the limit.
TEST(Bridge, TheTokenAndTheSizeAreCheckedBeforeTheBodyIsRead) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running());
  const std::string head = "POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) + "\r\n";
  struct Case {
    const char* what;
    std::string headers;
    const char* status;
    std::string body;
  } cases[] = {
      {"no token", "Content-Length: 1000000\r\n", "HTTP/1.1 403 ", "Forbidden"},
      {"wrong token", "X-Tolvane-Token: " + std::string(64, 'a') + "\r\nContent-Length: 1000000\r\n", "HTTP/1.1 403 ",
       "Forbidden"},
      {"too large", "X-Tolvane-Token: " + app.token() + "\r\nContent-Length: 8388609\r\n", "HTTP/1.1 413 ",
       R"({"error":"This call is larger than 8 MB, the most a call may carry."})"},
      {"chunked", "X-Tolvane-Token: " + app.token() + "\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 501 ",
       "The request could not be read."},
      {"two hosts", "Host: 127.0.0.1:" + std::to_string(app.port()) + "\r\nContent-Length: 2\r\n", "HTTP/1.1 400 ",
       "The request could not be read."},
  };
  for (const Case& c : cases) {
    Socket s(app.port());
    ASSERT_TRUE(s.send(head + c.headers + "\r\n"));  // the body never comes
    std::string response = s.response(2000ms);
    EXPECT_EQ(response.rfind(c.status, 0), 0u) << c.what << ": " << response;
    EXPECT_EQ(body_of(response), c.body) << c.what;
    EXPECT_NE(response.find("Connection: close\r\n"), std::string::npos) << c.what;
    // After finishing its side, the client expects the server to close its own side too, within 2
    // s.
    s.finish();
    EXPECT_TRUE(s.closed(2000ms)) << c.what;
  }
  // A call of exactly the limit is read and answered (here: not a command call).
  Socket s(app.port());
  // 8 × 1024 × 1024 spaces is exactly the limit. The call is read in full and then refused because
  // it is not a command, which is why the wait is longer.
  std::string big(8 * 1024 * 1024, ' ');
  ASSERT_TRUE(s.send(ipc_request(app.port(), app.token(), big)));
  std::string response = s.response(10'000ms);
  EXPECT_EQ(response.rfind("HTTP/1.1 400 ", 0), 0u) << response.substr(0, 200);
  EXPECT_EQ(body_of(response), R"({"error":"The request is not a command call."})");
}

TEST(Bridge, OneConnectionServesEveryCallOfThePageUncompressed) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running());
  Socket s(app.port());
  // All 50 calls go over the same connection. None may ask to close it or compress the reply, even
  // though gzip, deflate and br are offered.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(s.send(ipc_request(app.port(), app.token(), kPrivacy, "Accept-Encoding: gzip, deflate, br\r\n")));
    std::string response = s.response();
    ASSERT_EQ(response.rfind("HTTP/1.1 200 ", 0), 0u) << i << ": " << response;
    EXPECT_EQ(response.find("Connection: close"), std::string::npos) << i;
    EXPECT_EQ(response.find("Content-Encoding"), std::string::npos) << i;
  }
  // Two calls sent at once are answered in order.
  ASSERT_TRUE(s.send(ipc_request(app.port(), app.token(), kPrivacy) +
                     ipc_request(app.port(), app.token(), R"({"cmd":"nope","args":{}})")));
  EXPECT_EQ(Json::parse(body_of(s.response())).count("ok"), 1u);
  EXPECT_EQ(Json::parse(body_of(s.response())), (Json{{"error", "Command nope not found"}}));
  // The page's files leave as they are stored, whatever the client accepts.
  Socket page(app.port());
  // A page request also offers every encoding. The stored index must still arrive without a
  // Content-Encoding header.
  ASSERT_TRUE(page.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                        "\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n"));
  std::string index = page.response();
  ASSERT_EQ(index.rfind("HTTP/1.1 200 ", 0), 0u) << index;
  EXPECT_EQ(index.find("Content-Encoding"), std::string::npos);
  EXPECT_NE(body_of(index).find("<title>Tolvane</title>"), std::string::npos);
}

}  // namespace
}  // namespace tolvane::testing

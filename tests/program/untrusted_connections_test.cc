// Clients without the token, however many and however busy, never keep the page's own
// calls out: the browser host is started for real and crowded over loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/raw_socket.h"
#include "tests/support/served_app.h"
#include "tests/support/temp_dir.h"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFreshCalls = 22;

// Fresh connections, each with one call of the page's; how many were answered.
int answered_fresh_calls(ServedApp& app) {
  int answered = 0;
  for (int i = 0; i < kFreshCalls; ++i) {
    if (app.call("get_privacy").contains("ok")) ++answered;
  }
  return answered;
}

// A connection that opens and waits, never sending: the cheapest way to take a place.
int open_idle(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(UntrustedConnections, KeptAliveClientsFetchingTheIconDoNotLockOutThePage) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running()) << app.error_output();
  const int port = app.port();
  const std::string request = "GET /icon.svg HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";

  // 64 kept-alive connections, each fetching the icon every 90 ms, and reconnecting when
  // the host lets one go.
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::atomic<int> fetched{0};
  std::thread crowd([&] {
    std::vector<std::unique_ptr<RawSocket>> sockets;
    for (int i = 0; i < 64; ++i) sockets.push_back(std::make_unique<RawSocket>(port));
    for (int round = 0; round < 2000 && !done; ++round) {
      const auto started = Clock::now();
      for (auto& s : sockets) {
        std::string reply;
        if (s->send(request)) reply = s->response(1000ms);
        // Any answer will do (a build with the placeholder page has no icon to send).
        if (reply.rfind("HTTP/1.1 ", 0) == 0) {
          ++fetched;
        } else {
          s = std::make_unique<RawSocket>(port);
        }
      }
      ++rounds;
      std::this_thread::sleep_until(started + 90ms);
    }
  });
  for (int i = 0; i < 1000 && rounds < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(rounds, 2);

  EXPECT_EQ(answered_fresh_calls(app), kFreshCalls);
  done = true;
  crowd.join();
  EXPECT_GT(fetched, 64);
  EXPECT_EQ(app.stop(), 0);
}

TEST(UntrustedConnections, AChurnOfConnectionsDoesNotLockOutThePage) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running()) << app.error_output();
  const int port = app.port();

  // 2,000 new connections a second that send nothing; each stays open until the host
  // closes it or 256 newer ones have come.
  std::atomic<bool> done{false};
  std::atomic<int> opened{0};
  std::thread churn([&] {
    std::deque<int> open;
    const auto started = Clock::now();
    for (int i = 0; i < 100'000 && !done; ++i) {
      int fd = open_idle(port);
      if (fd >= 0) {
        open.push_back(fd);
        ++opened;
      }
      if (open.size() > 256) {
        ::close(open.front());
        open.pop_front();
      }
      std::this_thread::sleep_until(started + i * 500us);
    }
    for (int fd : open) ::close(fd);
  });
  // The calls are spread over the churn: one each time 40 more connections have come.
  int answered = 0;
  for (int call = 0; call < kFreshCalls; ++call) {
    const int after = 200 + 40 * call;
    for (int i = 0; i < 2000 && opened < after; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_GE(opened, after);
    if (app.call("get_privacy").contains("ok")) ++answered;
  }
  EXPECT_EQ(answered, kFreshCalls);
  done = true;
  churn.join();
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace tolvane::testing

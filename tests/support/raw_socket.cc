/*
 * Wraps one blocking client socket to a loopback port: send writes bytes as given, and every read
 * path goes through read, which appends to received_ until a predicate, the peer's close or a
 * deadline stops it. received_ persists across calls, so until and until_closed return all untaken
 * bytes, while response removes only the first complete reply, letting pipelined replies be taken
 * one at a time.
 */
#include "tests/support/raw_socket.h"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace tolvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The length of the first complete response in `r` (a head, and its body when it gives a
// Content-Length), or 0 while it is incomplete.
std::size_t complete(const std::string& r) {
  // Example: a head whose blank line ends at offset 40 with Content-Length: 5 gives 49 once 49
  // bytes are in, else 0; a Content-Length found after the blank line belongs to a later message
  // and is ignored.
  auto end = r.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  auto at = r.find("Content-Length: ");
  if (at == std::string::npos || at > end) return end + 4;
  std::size_t length = std::stoul(r.substr(at + 16));
  return r.size() >= end + 4 + length ? end + 4 + length : 0;
}

}  // namespace

RawSocket::RawSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EXPECT rather than ASSERT lets the test go on, and connected() tells callers whether sends can
  // work.
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  EXPECT_TRUE(connected_) << "cannot connect to 127.0.0.1:" << port;
}

RawSocket::~RawSocket() { ::close(fd_); }

bool RawSocket::send(const std::string& bytes) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE ending
  // the test process; a partial write also counts as false.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void RawSocket::finish() { ::shutdown(fd_, SHUT_WR); }

std::string RawSocket::read(std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& enough) {
  const auto stop = Clock::now() + limit;
  while (!enough(received_) && !closed_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stop - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    // A timeout (0) or an interrupted poll just goes back to the deadline check.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // recv returns 0 on an orderly close; an error is treated the same way, so later reads stop at
    // once.
    if (n <= 0) {
      closed_ = true;
      break;
    }
    received_.append(chunk, static_cast<std::size_t>(n));
  }
  return received_;
}

std::string RawSocket::until(const std::string& marker, std::chrono::milliseconds limit) {
  return read(limit, [&](const std::string& r) { return r.find(marker) != std::string::npos; });
}

std::string RawSocket::until_closed(std::chrono::milliseconds limit) {
  return read(limit, [this](const std::string&) { return closed_; });
}

std::string RawSocket::response(std::chrono::milliseconds limit) {
  read(limit, [](const std::string& r) { return complete(r) > 0; });
  std::size_t size = complete(received_);
  // With no complete reply, everything received is returned and dropped.
  std::string one = received_.substr(0, size ? size : received_.size());
  received_.erase(0, one.size());
  return one;
}

bool RawSocket::closed(std::chrono::milliseconds limit) {
  read(limit, [this](const std::string&) { return closed_; });
  return closed_;
}

int RawSocket::local_port() const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

unsigned RawSocket::data_segments_in() const {
  tcp_info info{};
  socklen_t size = sizeof info;
  EXPECT_EQ(::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size), 0);
  return info.tcpi_data_segs_in;
}

}  // namespace tolvane::testing

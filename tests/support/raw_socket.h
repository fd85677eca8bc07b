// One raw TCP connection to a loopback server, for tests that need to send exactly the
// bytes they choose (partial heads, pipelined requests, clients that never finish) and
// to see exactly what comes back.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tolvane::testing {

class RawSocket {
 public:
  // Connects to 127.0.0.1:`port`; fails the current test when the connection is refused.
  explicit RawSocket(int port);
  ~RawSocket();
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return connected_; }
  // Sends all of `bytes`; false when the peer no longer takes them.
  bool send(const std::string& bytes);
  // Sends nothing more, as a client does once it has read a closing reply.
  void finish();

  // Reads until `enough` says the bytes so far suffice, the peer closes, or `limit`
  // passes; returns everything received and not yet taken.
  std::string read(std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& enough);
  // Everything received once `marker` is among it, the peer closes, or `limit` passes.
  std::string until(const std::string& marker, std::chrono::milliseconds limit = std::chrono::seconds(3));
  // Everything received until the peer closes or `limit` passes.
  std::string until_closed(std::chrono::milliseconds limit = std::chrono::seconds(3));
  // One complete response (head and Content-Length body), taken from what was received;
  // what came so far when none completes within `limit`.
  std::string response(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Whether the peer closes within `limit` (reading what it still sends meanwhile).
  bool closed(std::chrono::milliseconds limit);
  // Forgets what was received so far.
  void clear() { received_.clear(); }

  // This end's port, to find the server's end of the connection.
  int local_port() const;
  // Segments that carried data to this end so far.
  unsigned data_segments_in() const;

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

}  // namespace tolvane::testing

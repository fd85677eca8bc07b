// A loopback HTTPS server for tests of clients of remote services: it listens on
// 127.0.0.1 only, with a self-signed certificate made for the test by the openssl
// command, and answers each path with what the test set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace tolvane::testing {

struct StandInAnswer {
  StandInAnswer(int status = 200, std::string body = {}, std::string content_type = "application/octet-stream")
      : status(status), body(std::move(body)), content_type(std::move(content_type)) {}

  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // before answering
  // Sends only this much of the body (after a header that announces all of it), then holds
  // the rest back until the stand-in stops: a download that stalls midway.
  std::optional<std::size_t> stall_after;
};

class HttpsStandIn {
 public:
  // Writes cert.pem and key.pem into `folder` and starts listening on a free port.
  explicit HttpsStandIn(const std::filesystem::path& folder);
  ~HttpsStandIn();
  HttpsStandIn(const HttpsStandIn&) = delete;
  HttpsStandIn& operator=(const HttpsStandIn&) = delete;

  // Answers GET `path`; unknown paths get 404.
  void answer(const std::string& path, StandInAnswer answer);
  // "https://127.0.0.1:PORT" + path.
  std::string url(std::string_view path) const;
  // The certificate in PEM form, to be trusted as a CA file.
  const std::filesystem::path& certificate() const { return certificate_; }
  // How many requests reached `path`, and the User-Agent of the last one.
  int requests(const std::string& path) const;
  std::string last_user_agent() const;

 private:
  std::filesystem::path certificate_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::map<std::string, StandInAnswer> answers_;
  std::map<std::string, int> requests_;
  std::string user_agent_;
};

}  // namespace tolvane::testing

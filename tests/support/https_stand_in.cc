/*
 * Runs a cpp-httplib HTTPS server on its own thread. It answers every GET from a path-keyed table
 * that the test fills through answer, and counts requests and records the last User-Agent under
 * one mutex. The constructor makes the certificate, binds, listens and waits until the server
 * runs; the destructor frees stalled downloads before it stops and joins.
 */
#include "tests/support/https_stand_in.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <memory>

#include "tests/support/temp_dir.h"

namespace tolvane::testing {

HttpsStandIn::HttpsStandIn(const std::filesystem::path& folder) : certificate_(folder / "cert.pem") {
  shell(folder,
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout key.pem "
        "-out cert.pem -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null");
  // key.pem comes from the openssl call above. If loading fails, the constructor returns with no
  // port or thread, so url shows port 0 and the destructor has nothing to join.
  server_ = std::make_unique<httplib::SSLServer>(certificate_.c_str(), (folder / "key.pem").c_str());
  if (!server_->is_valid()) {
    ADD_FAILURE() << "the HTTPS stand-in could not load its certificate";
    return;
  }
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    StandInAnswer answer(404, "not found", "text/plain");
    {
      std::lock_guard lock(mutex_);
      ++requests_[request.path];
      user_agent_ = request.get_header_value("User-Agent");
      if (auto it = answers_.find(request.path); it != answers_.end()) answer = it->second;
    }
    // The sleep happens after the lock is released, so other requests and answer calls are not
    // held up by the delay.
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    if (!answer.stall_after) {
      response.set_content(answer.body, answer.content_type);
      return;
    }
    auto body = std::make_shared<std::string>(std::move(answer.body));
    // With a 100-byte body and stall_after 10, the header announces 100 bytes, bytes 0 to 9 are
    // written, and the provider then blocks.
    const std::size_t sent = std::min(*answer.stall_after, body->size());
    response.set_content_provider(body->size(), answer.content_type,
                                  [this, body, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    if (offset < sent) return sink.write(body->data() + offset, std::min(length, sent - offset));
                                    std::unique_lock lock(mutex_);
                                    // The provider waits until the destructor sets stopping_;
                                    // returning false then ends the response unfinished.
                                    stopping_changed_.wait(lock, [this] { return stopping_; });
                                    return false;
                                  });
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    ADD_FAILURE() << "the HTTPS stand-in could not bind 127.0.0.1";
    return;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() that comes before the server runs is lost and the join would wait for ever:
  // the stand-in is handed out only once it serves.
  for (int i = 0; i < 10'000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) ADD_FAILURE() << "the HTTPS stand-in did not start serving";
}

// stopping_ is set and announced before stop and join, so content providers parked in a stalled
// download return and let their connections finish.
HttpsStandIn::~HttpsStandIn() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpsStandIn::answer(const std::string& path, StandInAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::string HttpsStandIn::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int HttpsStandIn::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

std::string HttpsStandIn::last_user_agent() const {
  std::lock_guard lock(mutex_);
  return user_agent_;
}

}  // namespace tolvane::testing

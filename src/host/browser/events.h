// Events from the core to pages of the browser host, delivered as server-sent events on
// each page's open /events response.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "host/browser/http_server.h"

namespace tolvane::host {

class EventHub {
 public:
  // Adds a page's stream; it is dropped once it closes.
  void subscribe(std::shared_ptr<HttpStream> stream);
  // Sends {"channel": channel, "payload": payload} (already JSON text) to every open page.
  void publish(const std::string& event_json);
  // A comment line that keeps idle streams from being taken for dead.
  void keep_alive();
  void close_all();

 private:
  void send(const std::string& frame);

  std::mutex mutex_;
  std::list<std::shared_ptr<HttpStream>> streams_;
};

}  // namespace tolvane::host

// Events from the core to pages of the browser host, delivered as server-sent events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace tolvane::host {

class EventSubscription {
 public:
  // The next event's JSON text, or empty when `wait` passed with none (or when closed).
  std::string next(std::chrono::milliseconds wait);
  void push(std::string event);
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

class EventHub {
 public:
  std::shared_ptr<EventSubscription> subscribe();
  // Sends {"channel": channel, "payload": payload} (already JSON text) to every open page.
  void publish(const std::string& event_json);
  void close_all();

 private:
  std::mutex mutex_;
  std::list<std::weak_ptr<EventSubscription>> subscribers_;
};

}  // namespace tolvane::host

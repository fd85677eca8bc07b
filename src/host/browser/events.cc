#include "host/browser/events.h"

namespace tolvane::host {

std::string EventSubscription::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [&] { return closed_ || !queue_.empty(); });
  if (closed_ || queue_.empty()) return {};
  std::string event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

void EventSubscription::push(std::string event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(event));
  }
  ready_.notify_one();
}

void EventSubscription::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

bool EventSubscription::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::shared_ptr<EventSubscription> EventHub::subscribe() {
  auto subscription = std::make_shared<EventSubscription>();
  std::lock_guard lock(mutex_);
  subscribers_.push_back(subscription);
  return subscription;
}

void EventHub::publish(const std::string& event_json) {
  std::lock_guard lock(mutex_);
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    if (auto subscriber = it->lock()) {
      subscriber->push(event_json);
      ++it;
    } else {
      it = subscribers_.erase(it);
    }
  }
}

void EventHub::close_all() {
  std::lock_guard lock(mutex_);
  for (auto& weak : subscribers_) {
    if (auto subscriber = weak.lock()) subscriber->close();
  }
  subscribers_.clear();
}

}  // namespace tolvane::host

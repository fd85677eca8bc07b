/*
 * Fans frames out to the subscribed streams under one mutex, dropping a stream as soon as its send
 * returns false.
 */
#include "host/browser/events.h"

namespace tolvane::host {

void EventHub::subscribe(std::shared_ptr<HttpStream> stream) {
  std::lock_guard lock(mutex_);
  streams_.push_back(std::move(stream));
}

void EventHub::send(const std::string& frame) {
  std::lock_guard lock(mutex_);
  for (auto it = streams_.begin(); it != streams_.end();) {
    if ((*it)->send(frame)) {
      ++it;
    } else {
      it = streams_.erase(it);
    }
  }
}

// Server-sent-event framing: one data line, ended by a blank line.
void EventHub::publish(const std::string& event_json) { send("data: " + event_json + "\n\n"); }

// A line starting with ':' is a comment that event-stream clients ignore.
void EventHub::keep_alive() { send(": keep-alive\n\n"); }

void EventHub::close_all() {
  std::lock_guard lock(mutex_);
  for (auto& stream : streams_) stream->close();
  streams_.clear();
}

}  // namespace tolvane::host

// System-wide shortcuts registered by the page, grabbed on the X server through
// keybinder. Every press and release of a registered shortcut is handed to a sink as the
// payload the page receives on the "global-shortcut" channel. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.h"
#include "lib/result.h"

namespace tolvane::host {

class GlobalShortcuts {
 public:
  // Called with {shortcut, id, state: "Pressed" | "Released"} and the X server time of
  // the key event.
  using Sink = std::function<void(const Json& payload, std::uint32_t event_time)>;

  explicit GlobalShortcuts(Sink sink);
  ~GlobalShortcuts();  // releases every grab
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // Whether shortcuts can be grabbed at all in this session (X11 only).
  static bool supported();

  // Registers every accelerator, or none of them: a failure releases the ones this call
  // grabbed and names the first that failed (unknown key, already registered, or held by
  // another application).
  Status register_all(const std::vector<std::string>& accelerators);
  // Releases the given shortcuts; ones not registered are skipped. Fails only on an
  // accelerator that cannot be read, before anything is released.
  Status unregister(const std::vector<std::string>& accelerators);
  void unregister_all();
  // Whether an equivalent accelerator is registered. An unreadable one fails.
  Result<bool> is_registered(std::string_view accelerator) const;

  std::size_t size() const { return bindings_.size(); }

 private:
  struct Binding;
  struct Callbacks;
  void release(Binding& binding);
  void ensure_release_watch();

  Sink sink_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  std::uint32_t next_id_ = 1;
  bool filter_installed_ = false;
};

}  // namespace tolvane::host

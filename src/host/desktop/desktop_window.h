// The one window: a GTK toplevel holding a WebKit view of the embedded front end, served
// from tolvane://app/ with the content security policy, and the bridge between its page
// and the command handler. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/desktop/color_scheme.h"
#include "host/desktop/global_shortcuts.h"
#include "app/invoke.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace tolvane::host {

// The page's origin; calls from any other document are refused.
inline constexpr std::string_view PAGE_ORIGIN = "tolvane://app/";
inline constexpr std::string_view PAGE_URL = "tolvane://app/index.html";

class DesktopWindow {
 public:
  // Builds the window and its view; nothing is shown or loaded yet.
  explicit DesktopWindow(CommandHandler& handler);
  // Closes the window; returns once what the page keeps in its local storage is on disk
  // (WebKit's network process has ended), or after at most a few seconds.
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Registers the host's own commands (window, dialog, global shortcut) on the handler,
  // starts following the desktop's light/dark preference, loads the page and shows the
  // window.
  void start();

  // Runs `window.__tolvane_event({channel, payload})` in the page.
  void emit(std::string_view channel, const Json& payload);

  // Null once the user closed the window.
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  GlobalShortcuts& shortcuts() { return shortcuts_; }

 private:
  struct Callbacks;
  void on_shortcut(const Json& payload, std::uint32_t event_time);
  void register_shortcut_commands();

  CommandHandler& handler_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GlobalShortcuts shortcuts_;
  std::unique_ptr<DesktopColorScheme> color_scheme_;
  bool reported_ready_ = false;
};

}  // namespace tolvane::host

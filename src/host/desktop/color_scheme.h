// Follows the desktop's light/dark preference, as the freedesktop settings portal tells
// it ("org.freedesktop.appearance" "color-scheme"), by setting GTK's prefer-dark flag,
// which the web view's "prefers-color-scheme" media query reflects. Without a portal
// nothing changes and the GTK theme decides. Main thread only.
#pragma once

typedef struct _GDBusProxy GDBusProxy;
typedef struct _GCancellable GCancellable;

namespace tolvane::host {

class DesktopColorScheme {
 public:
  DesktopColorScheme();  // asks the portal in the background and keeps listening
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

 private:
  struct Callbacks;
  GCancellable* cancellable_;
  GDBusProxy* portal_ = nullptr;
};

}  // namespace tolvane::host

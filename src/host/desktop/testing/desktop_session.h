// What the desktop tests share: a private X server (Xvfb) and temporary user folders for
// the whole test process, a window built over a real command handler, and ways to talk
// to its page and to the X server as another application would.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "git/git_cache.h"
#include "host/desktop/desktop_window.h"
#include "lib/app.h"
#include "app/invoke.h"
#include "lib/runtime.h"
#include "platform/acl.h"
#include "tests/support/temp_dir.h"

typedef struct _XDisplay Display;

namespace tolvane::host::testing {

// The X display name (":N") of the test process's own Xvfb server.
const std::string& x_display_name();

// Whether the window joins the accessibility bus (TOLVANE_TEST_AT_BRIDGE=1).
bool with_at_bridge();

// Runs the main loop until `done` holds; fails the test (and returns false) after `limit`.
bool wait_until(const std::function<bool()>& done, std::string_view what,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// One window over a real command handler, its page loaded.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs before the window is built (stand-ins the window should find at start).
  virtual void before_window() {}

  // Calls the bridge from inside the page, exactly as the front end does, and returns
  // the parsed reply ({"ok": ...} or {"error": ...}).
  Json call(std::string_view command, const Json& args = Json::object());
  // Starts a call whose reply the page keeps in window.__replies[key]; see `reply_of`.
  void start_call(std::string_view key, std::string_view command, const Json& args);
  // The reply kept for `key`, or null while it has not arrived.
  Json reply_of(std::string_view key);
  // Runs `body` as the body of an async function in the page and returns its JSON result.
  Json page(std::string_view body);
  // Builds the window, shows it and waits for its page (SetUp does this once).
  void open_window();
  // Waits until the page has finished loading once more since the last wait.
  void wait_for_page();
  // Keeps every event the host sends in window.__events, and runs `on_event` (a
  // function expression) for each, however and whenever the page sets its own receiver,
  // which still gets every event too.
  void record_events(std::string_view on_event = "() => {}");
  Json recorded_events() { return page("return window.__events;"); }

  tolvane::testing::TempDir folders_;
  git::GitCache git_cache_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<App> app_;
  std::unique_ptr<CommandHandler> handler_;
  std::unique_ptr<DesktopWindow> window_;
  int loads_finished_ = 0;
  int loads_awaited_ = 0;
};

// A second X client, standing for another application on the same display.
class OtherClient {
 public:
  OtherClient();
  ~OtherClient();
  Display* display() const { return display_; }
  // Whether this client can grab `keysym` with `modifiers` (X modifier masks); a grab
  // that succeeded is released again unless `keep`.
  bool can_grab(unsigned long keysym, unsigned modifiers, bool keep = false);
  // Maps a plain window over the whole screen, raises it and gives it the focus.
  unsigned long cover_screen();
  // Presses and releases the keys through XTest, modifiers first.
  void press(const std::vector<unsigned long>& keysyms);

 private:
  Display* display_;
};

}  // namespace tolvane::host::testing

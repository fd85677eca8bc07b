/*
 * Support for tests against a real desktop. A global gtest environment starts a private
 * dbus-daemon and Xvfb, points HOME and the XDG folders at a fresh temporary folder, and
 * initialises GTK once for the whole process. DesktopTest builds the runtime, app, command handler
 * and window for each test, and drives the page through run_in_page. Every wait goes through
 * wait_until, which runs the default main context, since the page's answers and load events arrive
 * only through it. OtherClient is a separate X connection to the same server, used to grab keys,
 * cover the screen and fake key events as another application would.
 */
#include "host/desktop/testing/desktop_session.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef Status

#include "lib/app_config.h"

namespace tolvane::host::testing {

namespace {

// Set by the environment's SetUp to ":N". DesktopTest::SetUp fails while it is empty, and
// OtherClient connects with it.
std::string display_name;

// Only the exact text "1" turns the bridge on.
bool at_bridge_wanted() {
  const char* wanted = std::getenv("TOLVANE_TEST_AT_BRIDGE");
  return wanted && std::string_view(wanted) == "1";
}

// The whole test process runs against its own Xvfb server and throw-away user folders.
class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp writes the created folder's name into `pattern` in place.
    char pattern[] = "/tmp/tolvane-desktop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* name : {"home", "config", "data", "cache", "runtime"}) {
      std::filesystem::create_directories(root_ / name);
    }
    // Owner-only access for the runtime folder.
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    // The window joins the accessibility bus only for the tests that read it as a screen
    // reader would (TOLVANE_TEST_AT_BRIDGE=1, their own CTest entry): it costs every
    // other test a bus and a bridge.
    if (!at_bridge_wanted()) setenv("NO_AT_BRIDGE", "1", 1);
    // Forces GTK onto the Xvfb server and keeps variables from the calling shell from reaching the
    // program under test.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GTK_USE_PORTAL", "0", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("TOLVANE_REPORT_READY");
    unsetenv("TOLVANE_DEVTOOLS");

    // Our own session bus, so that nothing starts one tied to the X display, and our own
    // X server. Each prints its address once it accepts clients; local connections only.
    std::string bus = first_line(bus_, {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr});
    ASSERT_FALSE(bus.empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    // -displayfd 1 makes Xvfb print its display number on stdout, which first_line reads. -noreset
    // keeps the server running when its last client disconnects.
    std::string display = first_line(server_, {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                               "1600x1000x24", "-noreset", nullptr});
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    // Xvfb prints only the number; the display name needs the leading colon.
    display_name = ":" + display;
    setenv("DISPLAY", display_name.c_str(), 1);
    // GTK is initialised once, for every test in the process.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "cannot open " << display_name;
  }

  void TearDown() override {
    // GIO ends the process when its session bus goes away, unless told otherwise.
    if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(session, FALSE);
      g_object_unref(session);
    }
    // The X server is stopped first, then the bus; each is waited for, so it is reaped before the
    // folders are removed.
    for (GSubprocess* child : {server_, bus_}) {
      if (!child) continue;
      g_subprocess_send_signal(child, SIGTERM);
      g_subprocess_wait(child, nullptr, nullptr);
      g_object_unref(child);
    }
    std::error_code ignored;
    // Errors are ignored, so a folder that cannot be removed does not fail the run.
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  // Starts `argv` and returns the first line it prints (empty when it ends first).
  static std::string first_line(GSubprocess*& child, std::initializer_list<const char*> argv) {
    // `argv` must end with nullptr, as both callers' lists do.
    std::vector<const char*> args(argv);
    GError* error = nullptr;
    // Stdout is piped for the address; stderr is discarded.
    child = g_subprocess_newv(args.data(),
                              GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                              &error);
    if (!child) {
      ADD_FAILURE() << args[0] << ": " << (error ? error->message : "cannot start");
      if (error) g_error_free(error);
      return {};
    }
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(child));
    // Blocks until the child prints a line or closes stdout; a child that never does hangs SetUp.
    char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    g_object_unref(lines);
    std::string text = line ? line : "";
    g_free(line);
    return text;
  }

  std::filesystem::path root_;
  GSubprocess* server_ = nullptr;
  GSubprocess* bus_ = nullptr;
};

// Registering at static initialisation lets gtest run SetUp before the first test and TearDown
// after the last.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// Runs `body` as an async function in the page; null on a JavaScript failure.
Json run_in_page(WebKitWebView* view, const std::string& body) {
  // Filled by the completion callback through `data`; done tells the wait below to stop.
  struct Outcome {
    bool done = false;
    Json value;
    std::string error;
  } outcome;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* json = jsc_value_to_json(value, 0);
          // Parsed with exceptions off: malformed JSON gives a discarded value, and no JSON gives
          // null.
          out->value = json ? Json::parse(json, nullptr, false) : Json();
          g_free(json);
          g_object_unref(value);
        } else {
          // On a JavaScript failure the value stays null, and the message is reported below.
          out->error = error ? error->message : "no value";
          if (error) g_error_free(error);
        }
        out->done = true;
      },
      &outcome);
  wait_until([&] { return outcome.done; }, "the page's answer");
  // Reports the failure along with the body that caused it, without stopping the test.
  EXPECT_EQ(outcome.error, "") << "in the page: " << body;
  return outcome.value;
}

}  // namespace

const std::string& x_display_name() { return display_name; }

bool with_at_bridge() { return at_bridge_wanted(); }

// Checks `done` before every step. Each step runs one pending main-context event without blocking,
// or sleeps 2 ms when none is pending, so the loop does not spin. After the deadline it reports
// one failure naming `what` and returns false.
bool wait_until(const std::function<bool()>& done, std::string_view what, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "gave up waiting for " << what;
      return false;
    }
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The environment must have set the display. Everything built here is per test. before_window runs
// after the handler exists and before the window opens.
void DesktopTest::SetUp() {
  ASSERT_FALSE(display_name.empty());
  runtime_ = std::make_unique<Runtime>(2, 2);
  app_ = std::make_unique<App>(App{app_config(), folders_ / "config", git_cache_, *runtime_, [] {}});
  handler_ = std::make_unique<CommandHandler>(*app_, Acl::built_in());
  before_window();
  open_window();
}

// The old window goes first and both counters restart at zero, so loads are counted for the new
// view alone. The handler is connected before start, so the first load is counted.
void DesktopTest::open_window() {
  window_.reset();
  window_ = std::make_unique<DesktopWindow>(*handler_);
  loads_finished_ = loads_awaited_ = 0;
  g_signal_connect(window_->view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) ++static_cast<DesktopTest*>(self)->loads_finished_;
                   }),
                   this);
  window_->start();
  wait_for_page();
}

// Order matters: window, then the pending main-context work, then the runtime, and only then the
// handler and app the runtime's work uses.
void DesktopTest::TearDown() {
  window_.reset();
  // Let the view's last replies and the window's destruction settle.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  // The page's asynchronous calls (those it makes at start among them) may still be queued
  // or running on the pools, and they use the handler and the app: the runtime ends
  // first, as at the program's exit.
  if (runtime_ && !runtime_->shut_down(std::chrono::seconds(30))) {
    ADD_FAILURE() << "the page's calls were still running 30 seconds after the window closed";
    // That work still uses all three, so none of them may go.
    (void)runtime_.release();
    (void)app_.release();
    (void)handler_.release();
    return;
  }
  // After a clean shutdown the handler goes before the runtime; the app goes with the remaining
  // members.
  handler_.reset();
  runtime_.reset();
}

// Waits for one load beyond the last one consumed. After start, finished 1 ≥ awaited 1, and
// loads_awaited_ becomes 1; a reload then waits for 2. Loads that arrive meanwhile are absorbed by
// taking loads_awaited_ from loads_finished_.
void DesktopTest::wait_for_page() {
  int awaited = loads_awaited_ + 1;
  wait_until([&] { return loads_finished_ >= awaited; }, "the page to load");
  loads_awaited_ = loads_finished_;
  // The front end's router may rewrite the address within the page's origin.
  const char* uri = webkit_web_view_get_uri(window_->view());
  EXPECT_TRUE(uri && std::string_view(uri).starts_with(PAGE_ORIGIN)) << (uri ? uri : "no address");
}

// Replaces window.__tolvane_event with a getter that returns a recorder. The recorder stores the
// event, runs `on_event`, then calls the page's own handler. The setter keeps whatever handler the
// page assigns later, so recording stays in front of it.
void DesktopTest::record_events(std::string_view on_event) {
  page("window.__events = []; const extra = " + std::string(on_event) + R"(;
      let own = window.__tolvane_event;
      Object.defineProperty(window, '__tolvane_event', {
        configurable: true,
        get: () => e => { window.__events.push(e); extra(e); if (own) own(e); },
        set: f => { own = f; },
      });
      return null;)");
}

Json DesktopTest::page(std::string_view body) { return run_in_page(window_->view(), std::string(body)); }

// The page's postMessage resolves to the reply as a JSON text; this parses it without exceptions.
// Any other value adds a failure and gives null.
Json DesktopTest::call(std::string_view command, const Json& args) {
  Json message{{"cmd", command}, {"args", args}};
  Json reply = page("return await window.webkit.messageHandlers.tolvane.postMessage(" + message.dump() + ");");
  if (!reply.is_string()) {
    ADD_FAILURE() << "the reply is not a JSON text: " << reply.dump();
    return Json();
  }
  return Json::parse(reply.get<std::string>(), nullptr, false);
}

// Does not wait. The reply is stored in window.__replies under `key` when it comes, for reply_of
// to read later.
void DesktopTest::start_call(std::string_view key, std::string_view command, const Json& args) {
  Json message{{"cmd", command}, {"args", args}};
  page("window.__replies = window.__replies || {};"
       "window.webkit.messageHandlers.tolvane.postMessage(" +
       message.dump() + ").then(r => { window.__replies[" + Json(key).dump() + "] = r; });");
}

// Null until the reply for `key` has arrived.
Json DesktopTest::reply_of(std::string_view key) {
  Json text = page("return (window.__replies || {})[" + Json(key).dump() + "] ?? null;");
  return text.is_string() ? Json::parse(text.get<std::string>(), nullptr, false) : Json();
}

// Its own connection, so its grabs and windows count as another application's.
OtherClient::OtherClient() : display_(XOpenDisplay(display_name.c_str())) {
  if (!display_) ADD_FAILURE() << "cannot open " << display_name;
}

OtherClient::~OtherClient() {
  if (display_) XCloseDisplay(display_);
}

namespace {
// Written by the X error handler, since X reports a grab conflict as an error event rather than as
// a return value.
int grab_error = 0;
int note_error(Display*, XErrorEvent* event) {
  grab_error = event->error_code;
  return 0;
}
}  // namespace

// The first XSync clears errors from earlier requests before grab_error is reset; the second
// brings back the grab's error, if any. With keep, the grab lasts until ungrabbed or until the
// connection closes.
bool OtherClient::can_grab(unsigned long keysym, unsigned modifiers, bool keep) {
  KeyCode code = XKeysymToKeycode(display_, keysym);
  XSync(display_, False);
  grab_error = 0;
  auto previous = XSetErrorHandler(note_error);
  XGrabKey(display_, code, modifiers, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
  XSync(display_, False);
  bool grabbed = grab_error == 0;
  if (grabbed && !keep) XUngrabKey(display_, code, modifiers, DefaultRootWindow(display_));
  XSync(display_, False);
  // The previous handler is put back only after the last sync, so the ungrab's errors are still
  // caught here.
  XSetErrorHandler(previous);
  return grabbed;
}

// Maps a screen-sized window raised, waits for MapNotify because X focuses only a mapped window,
// then gives it the focus and returns its id.
unsigned long OtherClient::cover_screen() {
  Window root = DefaultRootWindow(display_);
  Window window = XCreateSimpleWindow(display_, root, 0, 0, 1600, 1000, 0, 0, 0);
  XSelectInput(display_, window, StructureNotifyMask);
  XMapRaised(display_, window);
  for (XEvent event;;) {
    XNextEvent(display_, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
  return window;
}

// Presses each key in the given order, releases them in reverse, each with no delay, then syncs so
// the server has the events when this returns.
void OtherClient::press(const std::vector<unsigned long>& keysyms) {
  for (unsigned long keysym : keysyms) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), True, 0);
  for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, 0);
  }
  XSync(display_, False);
}

}  // namespace tolvane::host::testing

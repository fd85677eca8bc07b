#include "host/desktop/desktop_window.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "host/desktop/testing/desktop_session.h"
#include "platform/sqlite.h"

namespace tolvane::host {
namespace {

using testing::DesktopTest;
using testing::wait_until;

class DesktopWindowTest : public DesktopTest {};

TEST_F(DesktopWindowTest, ServesTheEmbeddedPageUnderItsPolicy) {
  EXPECT_EQ(page("return document.title;"), "Tolvane");
  EXPECT_EQ(page("return location.origin;"), "tolvane://app");
  // The policy header reached the page: an inline script does not run, and the page
  // hears about the violation.
  EXPECT_EQ(page(R"(
      const blocked = new Promise(resolve =>
        document.addEventListener('securitypolicyviolation', e => resolve(e.violatedDirective), {once: true}));
      const script = document.createElement('script');
      script.textContent = 'window.__inline_ran = true;';
      document.head.appendChild(script);
      return [await blocked, window.__inline_ran === true];)"),
            (Json{"script-src-elem", false}));
  // Assets come from the same table; an unknown file is not found rather than the page.
  EXPECT_EQ(page(R"(
      const index = await fetch('/index.html');
      let missing;
      try { missing = (await fetch('/assets/no-such-file.js')).status; } catch (e) { missing = 'failed'; }
      return [index.status, index.headers.get('content-type'), missing];)"),
            (Json{200, "text/html; charset=utf-8", "failed"}));
}

TEST_F(DesktopWindowTest, CarriesCallsToTheHandlerAndRepliesFromAnyThread) {
  // A command answered later from another thread, with text that is not valid UTF-8.
  handler_->add_plugin("plugin:opener|reveal_item_in_dir", PluginCommand{CommandKind::async, [](const Json& args, Reply reply) {
                         std::thread([args, reply] {
                           reply(Json{{"echo", args}, {"raw", std::string("bad \xff byte")}});
                         }).detach();
                       }});
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"path", "ü"}}),
            (Json{{"ok", {{"echo", {{"path", "ü"}}}, {"raw", "bad \xEF\xBF\xBD byte"}}}}));
  EXPECT_EQ(call("no_such_command"), (Json{{"error", "Command no_such_command not found"}}));
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", "/etc/passwd"}}),
            (Json{{"error", "Command plugin:fs|read_file not allowed by ACL"}}));
  EXPECT_EQ(call("plugin:window|title", {{"label", "main"}}), (Json{{"ok", "Tolvane"}}));

  // What the bridge makes of messages that are not calls.
  struct Case {
    const char* message;
    const char* error;
  } cases[] = {
      {"'get_privacy'", "The call must be an object with a command name in \"cmd\"."},
      {"{args: {}}", "The call must be an object with a command name in \"cmd\"."},
      {"{cmd: 42}", "The call must be an object with a command name in \"cmd\"."},
      {"{cmd: 'plugin:window|title', args: [1]}", "The call's \"args\" must be an object."},
      {"JSON.stringify('plugin:window|title')", "The call must be an object with a command name in \"cmd\"."},
      {"JSON.stringify({cmd: 'plugin:window|title', args: [1]})", "The call's \"args\" must be an object."},
      {"(() => { let v = 1; for (let i = 0; i < 1000; i++) v = [v]; return {cmd: 'plugin:window|title', args: {v}}; })()",
       "The JSON text is nested more than 256 levels deep."},
      {"(() => { let v = 1; for (let i = 0; i < 1000; i++) v = [v]; return JSON.stringify({cmd: 'plugin:window|title', "
       "args: {v}}); })()",
       "The JSON text is nested more than 256 levels deep."},
  };
  for (const Case& c : cases) {
    Json reply = page(std::string("return await window.webkit.messageHandlers.tolvane.postMessage(") + c.message + ");");
    ASSERT_TRUE(reply.is_string()) << c.message;
    EXPECT_EQ(Json::parse(reply.get<std::string>()), (Json{{"error", c.error}})) << c.message;
  }
  // Missing or null args are an empty object; the call may come as an object or as its
  // JSON text, as the page's bridge sends it.
  Json reply = page("return await window.webkit.messageHandlers.tolvane.postMessage({cmd: 'plugin:window|title'});");
  EXPECT_EQ(reply, R"({"ok":"Tolvane"})");
  reply = page(
      "return await window.webkit.messageHandlers.tolvane.postMessage("
      "JSON.stringify({cmd: 'plugin:window|title', args: {label: 'main'}}));");
  EXPECT_EQ(reply, R"({"ok":"Tolvane"})");
}

// Every navigation the view decided on, and every load it started.
struct NavigationLog {
  std::vector<std::string> decided;
  std::vector<std::string> started;

  static gboolean decided_hook(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
    if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      static_cast<NavigationLog*>(data)->decided.push_back(
          webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    }
    return TRUE;
  }
  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_STARTED) static_cast<NavigationLog*>(data)->started.push_back(webkit_web_view_get_uri(view));
  }
  bool saw(const std::string& uri) const { return std::find(decided.begin(), decided.end(), uri) != decided.end(); }
};

TEST_F(DesktopWindowTest, NeverLeavesThePage) {
  NavigationLog log;
  guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  gulong hook = g_signal_add_emission_hook(signal, 0, NavigationLog::decided_hook, &log, nullptr);
  g_signal_connect(window_->view(), "load-changed", G_CALLBACK(NavigationLog::load_changed), &log);
  page("window.__marker = 'still here';");

  // Nothing listens on the loopback discard port; WebKit itself keeps the page from
  // leaving for it. Other addresses under the page's own scheme reach the policy.
  page("location.href = 'http://127.0.0.1:9/top'; return null;");
  EXPECT_EQ(page("return window.open('http://127.0.0.1:9/popup') === null;"), true);
  page("location.href = 'tolvane://elsewhere/page'; return null;");
  wait_until([&] { return log.saw("tolvane://elsewhere/page"); }, "the navigation decision");
  // A refused navigation starts no load; give an accepted one the time to show itself.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  wait_until([&] { return !log.started.empty() || std::chrono::steady_clock::now() > until; }, "a settled view");

  EXPECT_EQ(log.started, std::vector<std::string>{});
  EXPECT_EQ(page("return window.__marker;"), "still here");
  EXPECT_EQ(page("return location.origin;"), "tolvane://app");
  EXPECT_EQ(call("plugin:window|title"), (Json{{"ok", "Tolvane"}}));
  g_signal_remove_emission_hook(signal, hook);
  g_signal_handlers_disconnect_by_data(window_->view(), &log);
}

TEST_F(DesktopWindowTest, DeliversEventsToThePage) {
  record_events();
  Json payload{{"shortcut", "CommandOrControl+Shift+P"}, {"id", 1}, {"state", "Pressed"}};
  window_->emit("global-shortcut", payload);
  window_->emit("global-shortcut", {{"text", "</script>\u2028'\""}});
  Json events;
  wait_until(
      [&] {
        events = recorded_events();
        return events.size() == 2;
      },
      "two events");
  // Compared as values: the page's recorder does not keep member order.
  EXPECT_EQ(nlohmann::json(events), nlohmann::json(Json{{{"channel", "global-shortcut"}, {"payload", payload}},
                                                         {{"channel", "global-shortcut"}, {"payload", {{"text", "</script>\u2028'\""}}}}}));
}

TEST_F(DesktopWindowTest, OpensTheSameWindowAtItsSizes) {
  EXPECT_EQ(call("plugin:window|inner_size", {{"label", "main"}}), (Json{{"ok", {{"width", 1200}, {"height", 800}}}}));
  EXPECT_EQ(call("plugin:window|is_visible"), (Json{{"ok", true}}));
  EXPECT_EQ(call("plugin:window|show", {{"label", "settings"}}),
            (Json{{"error", "There is no window labelled \"settings\"."}}));
}

// The value WebKit keeps on disk for `key` in a local storage folder (an SQLite file per
// origin, values as UTF-16 text), or empty while none of its files holds it yet.
std::string stored_value(const std::filesystem::path& folder, const std::string& key) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".localstorage") continue;
    auto db = platform::Database::open(entry.path(), {.read_only = true, .busy_timeout_ms = 100});
    if (!db) continue;
    auto query = db->prepare("SELECT value FROM ItemTable WHERE key = ?");
    if (!query || !query->bind(1, key)) continue;
    auto row = query->step();
    if (!row || !*row) continue;
    auto value = query->column(0);
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value);
    if (!bytes || bytes->size() % 2) continue;
    char* text = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(bytes->data()),
                                 static_cast<glong>(bytes->size() / 2), nullptr, nullptr, nullptr);
    std::string found = text ? text : "";
    g_free(text);
    return found;
  }
  return {};
}

TEST_F(DesktopWindowTest, KeepsThePagesLocalStorageForTheNextStart) {
  // The hotkey binding and the theme live there.
  page("localStorage.setItem('tolvane:theme', 'dark'); return null;");
  window_.reset();
  // On disk, in the user's data folder, as soon as the window has gone: the program may
  // end right then, and the next start may come at once.
  std::filesystem::path storage = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "dev.tolvane.app/localstorage";
  EXPECT_EQ(stored_value(storage, "tolvane:theme"), "dark");
  open_window();
  EXPECT_EQ(page("return localStorage.getItem('tolvane:theme');"), "dark");
}

}  // namespace
}  // namespace tolvane::host

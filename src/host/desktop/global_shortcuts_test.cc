/*
 * Tests global shortcuts end to end through the page's command channel on the test X server. A
 * second X client, OtherClient, checks that the keys are really taken, by trying to grab them
 * itself, and fakes the key presses. The tests cover press and release events, all-or-nothing
 * registration, calls queued back to back, a reload dropping the registrations, and the front end
 * bringing its window forward on a press. Each test gets a fresh window from DesktopTest.
 */
#include "host/desktop/global_shortcuts.h"

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

#include "host/desktop/testing/desktop_session.h"

namespace tolvane::host {
namespace {

using testing::DesktopTest;
using testing::OtherClient;
using testing::wait_until;

// Not the default hotkey, which a real front end registers for itself at start.
constexpr const char* SHORTCUT = "CommandOrControl+Alt+J";
// The X modifiers the test expects SHORTCUT to grab: Control for CommandOrControl and Mod1 for
// Alt. The can_grab checks below confirm that mapping.
constexpr unsigned MODIFIERS = ControlMask | Mod1Mask;

class GlobalShortcutTest : public DesktopTest {
 protected:
  // The events recorded since record_events, oldest first.
  Json events() { return recorded_events(); }
  // Returns the command's reply, such as {"ok": true}.
  Json registered(const char* shortcut) { return call("plugin:global-shortcut|is_registered", {{"shortcut", shortcut}}); }
};

// A grab the other client can make before registering, but not after, shows the shortcut is taken
// on the X server itself.
TEST_F(GlobalShortcutTest, GrabsTheKeysAndReportsPressAndRelease) {
  record_events();
  OtherClient other;
  ASSERT_TRUE(other.can_grab(XK_j, MODIFIERS));
  EXPECT_EQ(call("plugin:global-shortcut|register", {{"shortcuts", {SHORTCUT}}}), (Json{{"ok", nullptr}}));
  EXPECT_FALSE(other.can_grab(XK_j, MODIFIERS)) << "the shortcut is not grabbed system-wide";
  EXPECT_EQ(registered(SHORTCUT), (Json{{"ok", true}}));
  // Different spelling, same keys, same registration.
  EXPECT_EQ(registered("ctrl+alt+j"), (Json{{"ok", true}}));  // the same keys, written otherwise
  EXPECT_EQ(registered("CommandOrControl+J"), (Json{{"ok", false}}));

  // All keys go down in order, then up in reverse order; letting go of J produces the Released
  // event.
  other.press({XK_Control_L, XK_Alt_L, XK_j});
  Json seen;
  // Waits for at least two events, then requires exactly two, so an extra event fails the test.
  wait_until([&] { return (seen = events()).size() >= 2; }, "the press and the release");
  ASSERT_EQ(seen.size(), 2u) << seen.dump();
  for (const Json& event : seen) {
    EXPECT_EQ(event["channel"], "global-shortcut");
    EXPECT_EQ(event["payload"]["shortcut"], SHORTCUT);
    // Press and release carry the same id.
    EXPECT_EQ(event["payload"]["id"], seen[0]["payload"]["id"]);
  }
  EXPECT_EQ(seen[0]["payload"]["state"], "Pressed");
  EXPECT_EQ(seen[1]["payload"]["state"], "Released");

  // The same keys without Alt are not the shortcut.
  other.press({XK_Control_L, XK_j});
  // A round trip through the page and the main loop before the count is checked, so an event from
  // the Ctrl+J press would have had a chance to arrive.
  EXPECT_EQ(call("plugin:window|title"), (Json{{"ok", "Tolvane"}}));
  EXPECT_EQ(events().size(), 2u);

  // Unregistered under another spelling of the same keys.
  EXPECT_EQ(call("plugin:global-shortcut|unregister", {{"shortcuts", {"Ctrl+Alt+J"}}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(registered(SHORTCUT), (Json{{"ok", false}}));
  EXPECT_TRUE(other.can_grab(XK_j, MODIFIERS)) << "unregistering left the grab behind";
  // Unregistering what is not registered changes nothing.
  EXPECT_EQ(call("plugin:global-shortcut|unregister", {{"shortcuts", {SHORTCUT}}}), (Json{{"ok", nullptr}}));
}

// In every case the first shortcut is valid, so a leftover J grab or registration would show that
// a rejected call kept part of its work.
TEST_F(GlobalShortcutTest, RegistersAllOrNothing) {
  OtherClient other;
  struct Case {
    Json shortcuts;
    const char* error;
  } cases[] = {
      {{SHORTCUT, "CommandOrControl+Nope"},
       "The shortcut \"CommandOrControl+Nope\" has an unknown key \"Nope\"."},
      {{SHORTCUT, "ctrl+alt+J"}, "The shortcut \"ctrl+alt+J\" is already registered."},
      {Json::array({"CommandOrControl+Alt+J", 7}), "The shortcuts must be given as a list of texts."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("plugin:global-shortcut|register", {{"shortcuts", c.shortcuts}}), (Json{{"error", c.error}}));
    EXPECT_EQ(registered(SHORTCUT), (Json{{"ok", false}})) << c.error;
    EXPECT_TRUE(other.can_grab(XK_j, MODIFIERS)) << c.error;
  }

  // Keys another application holds.
  ASSERT_TRUE(other.can_grab(XK_k, MODIFIERS, /*keep=*/true));
  EXPECT_EQ(call("plugin:global-shortcut|register", {{"shortcuts", {SHORTCUT, "CommandOrControl+Alt+K"}}}),
            (Json{{"error",
                   "The shortcut \"CommandOrControl+Alt+K\" could not be registered; another application may be "
                   "using it."}}));
  EXPECT_EQ(registered(SHORTCUT), (Json{{"ok", false}}));
  // The J grab made earlier in that same call was rolled back.
  EXPECT_TRUE(other.can_grab(XK_j, MODIFIERS));

  // Registering twice is refused and keeps the first registration.
  EXPECT_EQ(call("plugin:global-shortcut|register", {{"shortcuts", {SHORTCUT}}}), (Json{{"ok", nullptr}}));
  // The duplicate is refused, and the first registration is still in place afterwards.
  EXPECT_EQ(call("plugin:global-shortcut|register", {{"shortcuts", {SHORTCUT}}}),
            (Json{{"error", "The shortcut \"CommandOrControl+Alt+J\" is already registered."}}));
  EXPECT_EQ(registered(SHORTCUT), (Json{{"ok", true}}));
  EXPECT_EQ(call("plugin:global-shortcut|unregister_all"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(other.can_grab(XK_j, MODIFIERS));
}

// Six calls alternate unregister_all and register for H, K and J. Only J may remain grabbed at the
// end, which holds only if each call ends before the next one starts.
TEST_F(GlobalShortcutTest, QuickChangesLeaveOnlyTheLastRegistration) {
  OtherClient other;
  // The page's change of binding, sent without waiting for the replies: each call is
  // carried out whole before the next.
  page(R"(
      const post = m => window.webkit.messageHandlers.tolvane.postMessage(m);
      const steps = [];
      for (const key of ['H', 'K', 'J']) {
        steps.push(post({cmd: 'plugin:global-shortcut|unregister_all', args: {}}));
        steps.push(post({cmd: 'plugin:global-shortcut|register', args: {shortcuts: ['CommandOrControl+Alt+' + key]}}));
      }
      return await Promise.all(steps);)");
  EXPECT_TRUE(other.can_grab(XK_h, MODIFIERS));
  EXPECT_TRUE(other.can_grab(XK_k, MODIFIERS));
  EXPECT_FALSE(other.can_grab(XK_j, MODIFIERS));
  EXPECT_EQ(registered("CommandOrControl+Alt+H"), (Json{{"ok", false}}));
  EXPECT_EQ(registered("CommandOrControl+Alt+K"), (Json{{"ok", false}}));
}

// A reload must release the old page's grabs; window.__old_page being gone shows that a new page
// was loaded.
TEST_F(GlobalShortcutTest, AReloadedPageStartsWithoutTheOldRegistrations) {
  OtherClient other;
  EXPECT_EQ(call("plugin:global-shortcut|register", {{"shortcuts", {SHORTCUT}}}), (Json{{"ok", nullptr}}));
  ASSERT_FALSE(other.can_grab(XK_j, MODIFIERS));
  page("window.__old_page = true; return null;");
  webkit_web_view_reload(window_->view());
  wait_for_page();
  EXPECT_EQ(page("return window.__old_page === undefined;"), true);
  EXPECT_EQ(registered(SHORTCUT), (Json{{"ok", false}}));
  EXPECT_TRUE(other.can_grab(XK_j, MODIFIERS));
  // Registering again succeeds, so no stale entry was left behind to make it a duplicate.
  EXPECT_EQ(call("plugin:global-shortcut|register", {{"shortcuts", {SHORTCUT}}}), (Json{{"ok", nullptr}}));
}

// On a press, the page's recorder runs the three window commands and then sets window.__brought.
TEST_F(GlobalShortcutTest, PressingTheHotkeyLetsThePageBringTheWindowToTheFront) {
  // What the front end does with a press: unminimize, show, set the focus.
  record_events(R"(async e => {
        const post = (cmd, args) => window.webkit.messageHandlers.tolvane.postMessage({cmd, args});
        if (e.channel !== 'global-shortcut' || e.payload.state !== 'Pressed') return;
        for (const cmd of ['unminimize', 'show', 'set_focus']) await post('plugin:window|' + cmd, {label: 'main'});
        window.__brought = true;
      })");
  EXPECT_EQ(call("plugin:global-shortcut|register", {{"shortcuts", {SHORTCUT}}}), (Json{{"ok", nullptr}}));
  GdkWindow* ours = gtk_widget_get_window(GTK_WIDGET(window_->window()));
  // The X id of our window, compared against X's answers below.
  Window own = GDK_WINDOW_XID(ours);

  OtherClient other;
  // The other client's full-screen window starts on top with the focus, so our window begins
  // behind it and unfocused.
  Window cover = other.cover_screen();
  // Asked through the other client's connection, so the answer is the X server's, not GTK's.
  auto focused = [&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(other.display(), &focus, &revert);
    return focus;
  };
  auto topmost = [&] {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(other.display(), DefaultRootWindow(other.display()), &root, &parent, &children, &count);
    Window top = count ? children[count - 1] : 0;  // children come bottom to top
    if (children) XFree(children);
    return top;
  };
  // Both conditions are checked as the starting state, so the later wait proves that the press
  // changed them.
  ASSERT_EQ(focused(), cover);
  ASSERT_EQ(topmost(), cover);

  other.press({XK_Control_L, XK_Alt_L, XK_j});
  wait_until([&] { return page("return window.__brought === true;") == true; }, "the window commands");
  // Our window must be both focused and at the top of the stack.
  wait_until([&] { return focused() == own && topmost() == own; }, "the window in front with the focus");
  EXPECT_EQ(call("plugin:window|is_focused"), (Json{{"ok", true}}));
}

}  // namespace
}  // namespace tolvane::host

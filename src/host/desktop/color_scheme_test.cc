/*
 * Tests DesktopColorScheme against a fake settings portal that owns the portal's bus name.
 * FakePortal answers ReadOne with one variant layer and Read with two, or refuses ReadOne to act
 * as an older portal, and change emits SettingChanged. The fixtures create the fake portal in
 * before_window, then follow the page's prefers-color-scheme query through each switch. TearDown
 * clears GTK's process-wide prefer-dark flag so one test's scheme does not carry into the next.
 */
#include "host/desktop/color_scheme.h"

#include <cstdlib>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "host/desktop/testing/desktop_session.h"

namespace tolvane::host {
namespace {

using testing::DesktopTest;
using testing::wait_until;

constexpr const char* SETTINGS_XML = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)";

// The desktop's settings portal, on its own connection to the test's session bus.
// `read_one` false: an older portal that only answers Read.
class FakePortal {
 public:
  FakePortal(guint32 scheme, bool read_one) : scheme_(scheme), read_one_(read_one) {
    // A new connection rather than the shared session one, authenticated and registered as a bus
    // client so it can own a name.
    connection_ = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    EXPECT_NE(connection_, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(SETTINGS_XML, nullptr);
    static const GDBusInterfaceVTable vtable{call, nullptr, nullptr, {}};
    object_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                                &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    name_ = g_bus_own_name_on_connection(
        connection_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) { static_cast<FakePortal*>(self)->owned_ = true; }, nullptr,
        this, nullptr);
    // Returns only once the name is owned, so the portal is reachable before the test goes on.
    wait_until([&] { return owned_; }, "the portal's name");
  }
  ~FakePortal() {
    g_bus_unown_name(name_);
    g_dbus_connection_unregister_object(connection_, object_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  void change(guint32 scheme) {
    scheme_ = scheme;
    // With no destination the signal is broadcast, as the portal's SettingChanged is, and the
    // host's proxy receives it through g-signal.
    g_dbus_connection_emit_signal(
        connection_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), nullptr);
  }

 private:
  static void call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    const char* space = nullptr;
    const char* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &space, &key);
    bool ours = g_strcmp0(space, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0;
    // This is a floating reference: the return paths consume it, and the else branch sinks and
    // drops it so it does not leak.
    GVariant* value = g_variant_new_uint32(self->scheme_);
    if (g_strcmp0(method, "ReadOne") == 0 && self->read_one_ && ours) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    } else if (g_strcmp0(method, "Read") == 0 && ours) {
      // Wrapped once more than ReadOne's answer, which is the extra layer the host's apply peels
      // off.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_variant(value)));
    } else {
      g_variant_unref(g_variant_ref_sink(value));
      // This error is what makes the host fall back from ReadOne to Read when `read_one_` is
      // false.
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no");
    }
  }

  GDBusConnection* connection_ = nullptr;
  guint object_ = 0;
  guint name_ = 0;
  // Set by the name-acquired callback; wait_until polls it in the constructor.
  bool owned_ = false;
  guint32 scheme_;
  bool read_one_;
};

class ColorSchemeTest : public DesktopTest {
 protected:
  void TearDown() override {
    DesktopTest::TearDown();
    // The portal is dropped only after the base fixture's teardown has run.
    portal_.reset();
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }
  // True only when the page's answer equals JSON true.
  bool page_is_dark() { return page("return matchMedia('(prefers-color-scheme: dark)').matches;") == true; }
  void wait_for_dark(bool dark) {
    wait_until([&] { return page_is_dark() == dark; }, dark ? "a dark page" : "a light page");
  }
  std::unique_ptr<FakePortal> portal_;
};

class PreferDarkAtStart : public ColorSchemeTest {
  void before_window() override { portal_ = std::make_unique<FakePortal>(1, true); }
};

class OlderPortal : public ColorSchemeTest {
  // ReadOne is refused, so dark can only come through the Read fallback.
  void before_window() override { portal_ = std::make_unique<FakePortal>(1, false); }
};

TEST_F(PreferDarkAtStart, ThePageFollowsTheDesktopWhileItRuns) {
  wait_for_dark(true);
  EXPECT_EQ(call("plugin:window|theme"), (Json{{"ok", "dark"}}));
  portal_->change(2);  // prefer light
  wait_for_dark(false);
  portal_->change(1);
  wait_for_dark(true);
  // 0 clears the flag just as 2 does, so the test's default theme shows a light page.
  portal_->change(0);  // no preference: the GTK theme decides
  wait_for_dark(false);
}

TEST_F(OlderPortal, IsReadToo) { wait_for_dark(true); }

// No fake portal is created here, so the portal calls fail, prefer-dark stays false and the theme
// call reports light.
TEST_F(ColorSchemeTest, WithoutAPortalThePageStaysLight) {
  EXPECT_FALSE(page_is_dark());
  EXPECT_EQ(call("plugin:window|theme"), (Json{{"ok", "light"}}));
}

}  // namespace
}  // namespace tolvane::host

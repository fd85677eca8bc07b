/*
 * Keeps GTK's prefer-dark flag in step with the settings portal's color-scheme. The constructor
 * asks for a portal proxy in the background. Connected stores it, listens for SettingChanged and
 * calls ReadOne; read retries once with Read when ReadOne fails. Every reply and signal value goes
 * through apply, and cancellable_ lets the destructor stop pending calls before the object goes
 * away.
 */
#include "host/desktop/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace tolvane::host {

namespace {

constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
void apply(GVariant* value) {
  // Takes ownership of `value` and peels every variant layer, since Read's value carries one layer
  // more than ReadOne's.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (!value) return;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    // Only 1 sets the flag; 0 and 2 clear it, and a value of another type leaves it unchanged.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", g_variant_get_uint32(value) == 1,
                 nullptr);
  }
  g_variant_unref(value);
}

}  // namespace

struct DesktopColorScheme::Callbacks {
  static void changed(GDBusProxy*, const char*, const char* signal, GVariant* parameters, gpointer) {
    if (g_strcmp0(signal, "SettingChanged") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
      return;
    }
    const char* space = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // The strings are borrowed from `parameters`, but `value` is a new reference that either apply
    // or the else branch must drop.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    if (g_strcmp0(space, APPEARANCE) == 0 && g_strcmp0(key, COLOR_SCHEME) == 0) {
      apply(value);
    } else {
      g_variant_unref(value);
    }
  }

  // ReadOne first; portals older than it answer Read, with the value wrapped once more.
  static void read(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
    if (!reply) {
      bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      // The fallback passes no data, so a failing Read ends here rather than asking again; after
      // cancellation `self` may already be destroyed.
      if (cancelled || !data) return;  // gone, or no portal with the setting
      auto* self = static_cast<DesktopColorScheme*>(data);
      g_dbus_proxy_call(self->portal_, "Read", g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_DBUS_CALL_FLAGS_NONE,
                        -1, self->cancellable_, read, nullptr);
      return;
    }
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      apply(value);
    }
    g_variant_unref(reply);
  }

  static void connected(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
    if (!proxy) {
      g_error_free(error);  // also when cancelled: `data` may be gone
      return;
    }
    auto* self = static_cast<DesktopColorScheme*>(data);
    self->portal_ = proxy;
    // The handler gets no data and touches no member, so the destructor only needs to disconnect
    // it.
    g_signal_connect(proxy, "g-signal", G_CALLBACK(changed), nullptr);
    g_dbus_proxy_call(proxy, "ReadOne", g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_DBUS_CALL_FLAGS_NONE, -1,
                      self->cancellable_, read, self);
  }
};

DesktopColorScheme::DesktopColorScheme() : cancellable_(g_cancellable_new()) {
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr,
                           "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", cancellable_, Callbacks::connected, this);
}

DesktopColorScheme::~DesktopColorScheme() {
  // Cancelling first makes pending calls finish with G_IO_ERROR_CANCELLED, and both connected and
  // read return on that without touching this object.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (portal_) {
    g_signal_handlers_disconnect_by_func(portal_, reinterpret_cast<gpointer>(Callbacks::changed), nullptr);
    g_object_unref(portal_);
  }
}

}  // namespace tolvane::host

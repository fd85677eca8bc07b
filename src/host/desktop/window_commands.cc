/*
 * Registers a fixed table of window commands on the command handler, each a plain function from
 * the GTK window to a JSON result. Every command runs synchronously through one shared wrapper.
 * The wrapper first checks the optional label argument against the configured window label. It
 * then refuses if the window pointer it reads through has become null, and only after that calls
 * the table entry. Sizes and positions are given in physical pixels, which are GTK's logical
 * values times the scale factor. Monitors are given as small objects with a name, size, position
 * and scale factor.
 */
#include "host/desktop/window_commands.h"

#include <cctype>
#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "lib/app_config.h"

namespace tolvane::host {

namespace {

using Query = Result<Json> (*)(GtkWindow* window);

// A missing or null label means this window. A string passes only when it equals the configured
// window label exactly, and any other JSON type fails.
Status check_label(const Json& args) {
  auto it = args.find("label");
  if (it == args.end() || it->is_null()) return {};
  if (!it->is_string()) return fail("The window label must be a text.");
  std::string label = it->get<std::string>();
  if (label != app_config().window_label) return fail(fmt::format("There is no window labelled \"{}\".", label));
  return {};
}

// Before the window is realised there is no GdkWindow, so every state flag reads as unset and
// is_minimized and is_fullscreen answer false.
GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
}

// Example: an 800 by 600 logical area at scale 2 gives width 1600 and height 1200.
Json physical_size(int width, int height, int scale) {
  return Json{{"width", width * scale}, {"height", height * scale}};
}

Json physical_position(int x, int y, int scale) { return Json{{"x", x * scale}, {"y", y * scale}}; }

// A null monitor gives JSON null, so callers can pass a lookup that found nothing. The geometry is
// scaled by the monitor's own scale factor, and a monitor without a model string gets a null name.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", physical_size(area.width, area.height, scale)},
              {"position", physical_position(area.x, area.y, scale)},
              {"scaleFactor", scale}};
}

Result<Json> unminimize(GtkWindow* window) {
  gtk_window_deiconify(window);
  return Json(nullptr);
}

Result<Json> show(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  // Mapped again when something withdrew it behind GTK's back.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && !gdk_window_is_visible(gdk_window)) gdk_window_show_unraised(gdk_window);
  return Json(nullptr);
}

Result<Json> set_focus(GtkWindow* window) {
  // The time of the user's last action on this program (a global shortcut counts), so
  // that the window manager accepts the request.
  gtk_window_present_with_time(window, GDK_CURRENT_TIME);
  return Json(nullptr);
}

// Chooses the direction from the current state, so two calls in a row return the window to where
// it started.
Result<Json> toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  return Json(nullptr);
}

// Dark when the application prefers the dark theme, or when the theme name contains "dark" in any
// ASCII case: "Adwaita-Dark" lower-cases to "adwaita-dark" and counts. A missing name counts as
// empty, which gives light unless the preference is set.
Result<Json> theme(GtkWindow* window) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  std::string theme_name = name ? name : "";
  // g_object_get hands out a newly allocated copy of a string property, so it is freed here once
  // it has been copied into theme_name.
  g_free(name);
  for (char& c : theme_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool dark = prefer_dark || theme_name.find("dark") != std::string::npos;
  return Json(dark ? "dark" : "light");
}

// The window's child is the area inside any decorations, so its allocation gives the inner size.
Result<Json> inner_size(GtkWindow* window) {
  GtkAllocation area{};
  gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(window)), &area);
  return physical_size(area.width, area.height, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

Result<Json> outer_size(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  // Without a GdkWindow no frame can be asked for, so the size GTK keeps for the window is used
  // instead.
  if (!gdk_window) {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return physical_size(width, height, scale);
  }
  GdkRectangle frame{};
  // The frame extents include the window manager's decorations, which is what makes this the outer
  // size.
  gdk_window_get_frame_extents(gdk_window, &frame);
  return physical_size(frame.width, frame.height, scale);
}

Result<Json> inner_position(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  int x = 0, y = 0;
  // The origin is relative to the root window; it stays (0, 0) before the window is realised.
  if (gdk_window) gdk_window_get_origin(gdk_window, &x, &y);
  return physical_position(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

Result<Json> outer_position(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkRectangle frame{};
  // The frame's top-left corner, decorations included; it stays (0, 0) before the window is
  // realised.
  if (gdk_window) gdk_window_get_frame_extents(gdk_window, &frame);
  return physical_position(frame.x, frame.y, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

Result<Json> current_monitor(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // Null before the window is realised; otherwise the monitor that holds the window.
  return gdk_window ? monitor_json(gdk_display_get_monitor_at_window(display, gdk_window)) : Json(nullptr);
}

Result<Json> primary_monitor(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Falls back to the first monitor when the display names no primary one, and monitor_json turns
  // a display with no monitors into null.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor_json(monitor);
}

Result<Json> available_monitors(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  Json list = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  }
  return list;
}

struct Entry {
  const char* name;
  Query query;
};

// Names as the page sends them after the "plugin:window|" prefix. The maximize toggle is
// registered under an internal_ name, while the rest keep their plain names.
const Entry WINDOW_COMMANDS[] = {
    {"show", show},
    {"set_focus", set_focus},
    {"unminimize", unminimize},
    {"internal_toggle_maximize", toggle_maximize},
    {"is_maximized", [](GtkWindow* w) -> Result<Json> { return Json(bool(gtk_window_is_maximized(w))); }},
    {"is_minimized",
     [](GtkWindow* w) -> Result<Json> { return Json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); }},
    {"is_fullscreen",
     [](GtkWindow* w) -> Result<Json> { return Json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); }},
    {"is_visible",
     [](GtkWindow* w) -> Result<Json> { return Json(bool(gtk_widget_get_visible(GTK_WIDGET(w)))); }},
    {"is_focused", [](GtkWindow* w) -> Result<Json> { return Json(bool(gtk_window_is_active(w))); }},
    {"title",
     [](GtkWindow* w) -> Result<Json> {
       const char* title = gtk_window_get_title(w);
       return Json(title ? title : "");
     }},
    {"scale_factor",
     [](GtkWindow* w) -> Result<Json> { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }},
    {"theme", theme},
    {"inner_size", inner_size},
    {"outer_size", outer_size},
    {"inner_position", inner_position},
    {"outer_position", outer_position},
    {"current_monitor", current_monitor},
    {"primary_monitor", primary_monitor},
    {"available_monitors", available_monitors},
};

}  // namespace

// Each entry becomes a sync plugin command, for example "plugin:window|is_maximized". The lambda
// captures the pointer to the window pointer, not the window itself, so a window closed after
// registration is noticed on the next call.
void register_window_commands(CommandHandler& handler, GtkWindow* const* window) {
  for (const Entry& entry : WINDOW_COMMANDS) {
    Query query = entry.query;
    handler.add_plugin(fmt::format("plugin:window|{}", entry.name),
                       PluginCommand{CommandKind::sync, [window, query](const Json& args, Reply reply) {
                         // The label is checked first, so a wrong label is reported even when the
                         // window is already closed.
                         if (Status label = check_label(args); !label) return reply(std::move(label).take_error());
                         if (!*window) return reply(fail("The window has been closed."));
                         reply(query(*window));
                       }});
  }
}

}  // namespace tolvane::host

#include "host/desktop/identity.h"

#include <string>

#include <gtk/gtk.h>

extern "C" {
#include "host/desktop/icon_resources.h"
}
#include "lib/app_config.h"

namespace tolvane::host {

namespace {

// Where the built-in icons sit in the program's resources, as icons/SIZE/apps/NAME.png.
constexpr const char* kIconResourcePath = "/dev/tolvane/app/icons";

}  // namespace

void name_program() {
  g_set_prgname(std::string(app_config().bundle_identifier).c_str());
  g_set_application_name(std::string(app_config().product_name).c_str());
}

void name_program_class() { gdk_set_program_class(std::string(app_config().bundle_identifier).c_str()); }

void set_program_icon(GtkWindow* window) {
  static const bool registered = [] {
    tolvane_icons_register_resource();
    // Searched after the installed themes' folders.
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_default(), kIconResourcePath);
    return true;
  }();
  (void)registered;
  gtk_window_set_icon_name(window, std::string(app_config().bundle_identifier).c_str());
}

}  // namespace tolvane::host

/*
 * Runs the desktop front end. It opens GTK, builds the window hidden, and runs the setup step from
 * a high-priority idle callback inside the main loop, so the window exists but shows and loads
 * nothing until setup succeeds. On failure it keeps the status from report_setup_failure and quits
 * the loop; on success it starts the window. SIGTERM, SIGINT and closing the window all end the
 * loop the same way.
 */
#include <csignal>
#include <cstdio>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "host/desktop/desktop_window.h"
#include "host/desktop/identity.h"
#include "host/host.h"

namespace tolvane::host {

namespace {

gboolean stop_loop(gpointer) {
  gtk_main_quit();
  // Staying registered keeps both IDs valid for the g_source_remove calls made after the loop.
  return G_SOURCE_CONTINUE;
}

struct Startup {
  const SetupStep& setup;
  DesktopWindow& window;
  int status = 0;
};

}  // namespace

int run_desktop_host(CommandHandler& handler, const SetupStep& setup) {
  // Runs name_program once per process, however many times the host is run.
  static const bool named = [] {
    name_program();
    return true;
  }();
  (void)named;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("Tolvane could not open a window because no display is available; start it with --serve to use "
               "it in a browser.\n",
               stderr);
    return 1;
  }
  name_program_class();

  guint term = g_unix_signal_add(SIGTERM, stop_loop, nullptr);
  guint interrupt = g_unix_signal_add(SIGINT, stop_loop, nullptr);
  int status = 0;
  {
    DesktopWindow window(handler);
    gulong closed = g_signal_connect(window.window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // The window exists but stays hidden, and the page is not loaded, until the setup
    // step (single-instance lock, start-up preparation) has finished.
    Startup startup{setup, window};
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<Startup*>(data);
          if (Status ready = s->setup(); !ready) {
            s->status = report_setup_failure(ready.error());
            gtk_main_quit();
          } else {
            s->window.start();
          }
          return G_SOURCE_REMOVE;
        },
        &startup, nullptr);
    gtk_main();
    status = startup.status;
    // Skipped if the user already destroyed the window; otherwise the window's destructor would
    // fire gtk_main_quit outside any loop.
    if (window.window()) g_signal_handler_disconnect(window.window(), closed);
  }
  g_source_remove(term);
  g_source_remove(interrupt);
  return status;
}

}  // namespace tolvane::host

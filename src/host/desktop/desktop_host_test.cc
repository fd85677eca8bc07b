#include <chrono>
#include <csignal>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/desktop/testing/desktop_session.h"
#include "host/host.h"
#include "lib/app_config.h"

namespace tolvane::host {
namespace {

// What the setup step can see of the program's windows (those holding a web view).
struct Sight {
  int windows = 0;
  int shown = 0;
  int loaded = 0;
};

Sight look() {
  Sight sight;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    GtkWidget* child = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;  // GTK's own, such as tooltips
    ++sight.windows;
    if (gtk_widget_get_mapped(window) || gtk_widget_get_visible(window)) ++sight.shown;
    if (webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child))) ++sight.loaded;
  }
  g_list_free(windows);
  return sight;
}

class DesktopHostTest : public ::testing::Test {
 protected:
  // The page's asynchronous calls may outlive the window, and they use the handler and
  // the app: the runtime ends before either goes, as at the program's exit.
  void TearDown() override {
    EXPECT_TRUE(runtime_.shut_down(std::chrono::seconds(30))) << "the page's calls were still running";
  }

  tolvane::testing::TempDir folders_;
  git::GitCache git_cache_;
  Runtime runtime_{1, 1};
  App app_{app_config(), folders_ / "config", git_cache_, runtime_, [] {}};
  CommandHandler handler_{app_, Acl::built_in()};
};

TEST_F(DesktopHostTest, AFailedSetupEndsStartUpWithoutShowingAnything) {
  Sight during;
  int runs = 0;
  ::testing::internal::CaptureStderr();
  int status = run_desktop_host(handler_, [&]() -> Status {
    ++runs;
    during = look();
    return fail("Tolvane is already running. Close the other instance before reopening.");
  });
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(status, 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(during.windows, 1) << "the window exists when the setup step runs";
  EXPECT_EQ(during.shown, 0);
  EXPECT_EQ(during.loaded, 0);
  EXPECT_EQ(printed, "Tolvane is already running. Close the other instance before reopening.\n");
  EXPECT_EQ(look().windows, 0) << "the window outlived the host";
}

TEST_F(DesktopHostTest, ShowsThePageAfterSetupAndStopsCleanlyOnASignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    Sight during, after;
    int status = run_desktop_host(handler_, [&]() -> Status {
      during = look();
      // Once the window shows its page, the signal arrives.
      g_timeout_add(20, [](gpointer data) -> gboolean {
        auto* seen = static_cast<std::pair<Sight*, int>*>(data);
        Sight now = look();
        if (now.shown == 0 || now.loaded == 0) return G_SOURCE_CONTINUE;
        *seen->first = now;
        raise(seen->second);
        delete seen;
        return G_SOURCE_REMOVE;
      }, new std::pair<Sight*, int>(&after, signal));
      return {};
    });
    EXPECT_EQ(status, 0) << signal;
    EXPECT_EQ(during.shown, 0) << signal;
    EXPECT_EQ(during.loaded, 0) << signal;
    EXPECT_EQ(after.shown, 1) << signal;
    EXPECT_EQ(after.loaded, 1) << signal;
  }
}

}  // namespace
}  // namespace tolvane::host

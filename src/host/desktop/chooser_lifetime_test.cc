// The file and message dialogs with a screen reader reading the window: choosing,
// cancelling and choosing again leaves no GLib or ATK complaint behind and no crash. Runs
// in its own CTest entry with the window on the accessibility bus (TOLVANE_TEST_AT_BRIDGE=1).

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "host/desktop/testing/desktop_session.h"
#include "tests/support/temp_dir.h"

namespace tolvane::host {
namespace {

using testing::DesktopTest;
using testing::wait_until;

// What GLib and its libraries complained of (criticals and warnings) while it was kept.
class Complaints {
 public:
  Complaints() { previous_ = g_log_set_default_handler(&Complaints::keep, this); }
  ~Complaints() { g_log_set_default_handler(previous_, nullptr); }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  static void keep(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
    if (!(level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_ERROR))) return;
    auto* complaints = static_cast<Complaints*>(self);
    std::lock_guard lock(complaints->mutex_);
    complaints->lines_.push_back(std::string(domain ? domain : "") + ": " + (message ? message : ""));
  }
  GLogFunc previous_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ChooserLifetime : public DesktopTest {
 protected:
  void SetUp() override {
    if (!testing::with_at_bridge()) GTEST_SKIP() << "runs with the accessibility bus, in its own CTest entry";
    DesktopTest::SetUp();
  }

  // Reads the whole window over the accessibility bus from another process, as a screen
  // reader does, while this one keeps answering.
  void read_as_screen_reader() {
    std::string pid = std::to_string(getpid());
    GError* error = nullptr;
    GSubprocess* reader = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error, TOLVANE_PAGE_STATE,
                                           pid.c_str(), "focused", nullptr);
    ASSERT_NE(reader, nullptr) << (error ? error->message : "");
    bool done = false;
    g_subprocess_wait_async(reader, nullptr, [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; },
                            &done);
    wait_until([&] { return done; }, "the screen reader's read", std::chrono::seconds(60));
    g_object_unref(reader);
  }

  GtkFileChooserDialog* open_chooser() {
    GtkFileChooserDialog* found = nullptr;
    wait_until(
        [&] {
          GList* windows = gtk_window_list_toplevels();
          for (GList* item = windows; item; item = item->next) {
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
              found = GTK_FILE_CHOOSER_DIALOG(item->data);
            }
          }
          g_list_free(windows);
          return found != nullptr;
        },
        "the chooser");
    return found;
  }
};

TEST_F(ChooserLifetime, ChoosingAndCancellingWhileAScreenReaderReadsLeavesNoComplaint) {
  tolvane::testing::TempDir folder;
  const auto project = folder / "project";
  std::filesystem::create_directory(project);
  Complaints complaints;
  read_as_screen_reader();
  read_as_screen_reader();
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string key = std::to_string(round);
    bool choose = round % 2 == 0;
    start_call(key, "plugin:dialog|open",
               {{"options", {{"directory", true}, {"title", "Select project folder"}, {"defaultPath", folder.path()}}}});
    GtkFileChooserDialog* dialog = open_chooser();
    ASSERT_NE(dialog, nullptr);
    read_as_screen_reader();
    if (choose) {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      wait_until(
          [&] {
            gtk_file_chooser_select_filename(chooser, project.c_str());
            gchar* chosen = gtk_file_chooser_get_filename(chooser);
            bool done = chosen && project == chosen;
            g_free(chosen);
            return done;
          },
          "the folder chosen");
    }
    gtk_dialog_response(GTK_DIALOG(dialog), choose ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    Json reply;
    wait_until([&] { return !(reply = reply_of(key)).is_null(); }, "the chooser's answer");
    EXPECT_EQ(reply, (Json{{"ok", choose ? Json(project.string()) : Json(nullptr)}}));
    read_as_screen_reader();

    // The message dialog the same way, every tenth round.
    if (round % 10 == 9) {
      start_call("m" + key, "plugin:dialog|message", {{"message", "Saved."}, {"title", "Backup"}});
      read_as_screen_reader();
      GList* windows = gtk_window_list_toplevels();
      for (GList* item = windows; item; item = item->next) {
        if (GTK_IS_MESSAGE_DIALOG(item->data)) gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_OK);
      }
      g_list_free(windows);
      wait_until([&] { return !reply_of("m" + key).is_null(); }, "the message's answer");
      read_as_screen_reader();
    }
  }
  // Whatever the last answer left to do after its signal (an idle unref) has run.
  for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  EXPECT_EQ(complaints.taken(), std::vector<std::string>());
}

}  // namespace
}  // namespace tolvane::host

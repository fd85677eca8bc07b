/*
 * Checks with_default_extension directly, and drives the dialog commands in a desktop session.
 * Each test starts a call, finds the visible dialog among GTK's toplevels, responds to it
 * programmatically, then polls for the call's reply. Choosers load folders in the background, so
 * selections and folder checks are retried with wait_until until GTK shows them. Cases reuse the
 * same kept choosers one after another, so each case must answer its dialog before the next
 * starts, or that call would get the "already open" error.
 */
#include "host/desktop/dialogs.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "host/desktop/testing/desktop_session.h"
#include "tests/support/temp_dir.h"

namespace tolvane::host {
namespace {

using testing::DesktopTest;
using testing::wait_until;

// Covers each branch: a name with an extension is kept, a trailing dot is replaced, a leading dot
// is not an extension, a dot in a folder name is ignored, and "*" is skipped.
TEST(DefaultExtension, IsAddedOnlyWhenTheNameHasNone) {
  struct Case {
    const char* chosen;
    std::vector<std::string> extensions;
    const char* path;
  } cases[] = {
      {"/t/backup", {"sqlite"}, "/t/backup.sqlite"},
      {"/t/backup.db", {"sqlite"}, "/t/backup.db"},
      {"/t/backup.", {"sqlite"}, "/t/backup.sqlite"},
      {"/t/.hidden", {"sqlite"}, "/t/.hidden.sqlite"},
      {"/t/my.folder/backup", {"sqlite"}, "/t/my.folder/backup.sqlite"},
      {"/t/backup", {"*", "db"}, "/t/backup.db"},
      {"/t/backup", {"*"}, "/t/backup"},
      {"/t/backup", {}, "/t/backup"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_default_extension(c.chosen, c.extensions), c.path) << c.chosen;
}

// Only a visible match counts, because kept choosers stay as hidden toplevels between requests; if
// several match, the last one listed wins.
template <class T>
T* open_dialog(bool (*is)(gpointer)) {
  T* found = nullptr;
  wait_until(
      [&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
          if (is(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) found = static_cast<T*>(item->data);
        }
        g_list_free(windows);
        return found != nullptr;
      },
      "the dialog");
  return found;
}

GtkMessageDialog* message_dialog() {
  return open_dialog<GtkMessageDialog>([](gpointer w) -> bool { return GTK_IS_MESSAGE_DIALOG(w); });
}
GtkFileChooserDialog* file_dialog() {
  return open_dialog<GtkFileChooserDialog>([](gpointer w) -> bool { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
}

// The labels of the dialog's cancel and OK buttons, where it has them.
std::vector<std::string> button_labels(GtkDialog* dialog) {
  // The labels are collected cancel first, so the order shown by a dialog can be compared
  // directly.
  std::vector<std::string> labels;
  for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    if (button && GTK_IS_BUTTON(button)) labels.push_back(gtk_button_get_label(GTK_BUTTON(button)));
  }
  return labels;
}

class DialogTest : public DesktopTest {
 protected:
  // Chooses `path` and waits until the chooser, which loads folders in the background,
  // shows it chosen.
  static void choose(GtkFileChooser* chooser, const std::filesystem::path& path) {
    // Selecting fails until the folder is loaded, so the selection is reissued on each poll until
    // the chooser reports the path.
    wait_until(
        [&] {
          gchar* chosen = gtk_file_chooser_get_filename(chooser);
          bool done = chosen && path == chosen;
          g_free(chosen);
          if (!done) gtk_file_chooser_select_filename(chooser, path.c_str());
          return done;
        },
        path.string() + " chosen");
  }

  // Polls until the call has a reply; the value is the whole envelope, {"ok": ...} or {"error":
  // ...}.
  Json answer(const char* key) {
    Json reply;
    wait_until([&] { return !(reply = reply_of(key)).is_null(); }, "the dialog's reply");
    return reply;
  }
};

// A close without a button gives "Cancel" when a cancel label exists and "Ok" otherwise; an
// underscore comes back unchanged, since only the button text is escaped.
TEST_F(DialogTest, MessageDialogAnswersWithThePressedLabel) {
  const Json restore{{"message", "On the next restart, this replaces all Tolvane projects. Continue?"},
                     {"title", "Restore backup"},
                     {"kind", "warning"},
                     {"okLabel", "Prepare restore"},
                     {"cancelLabel", "Cancel"}};
  const Json notice{{"message", "Saved."}};
  struct Case {
    Json args;
    int response;
    const char* label;
  } cases[] = {
      {restore, GTK_RESPONSE_OK, "Prepare restore"},
      {restore, GTK_RESPONSE_CANCEL, "Cancel"},
      {restore, GTK_RESPONSE_DELETE_EVENT, "Cancel"},  // closed without a button
      {notice, GTK_RESPONSE_OK, "Ok"},
      {notice, GTK_RESPONSE_DELETE_EVENT, "Ok"},
      {{{"message", "x"}, {"okLabel", "Keep_it"}}, GTK_RESPONSE_OK, "Keep_it"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string key = std::to_string(n++);
    start_call(key, "plugin:dialog|message", c.args);
    GtkMessageDialog* dialog = message_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), window_->window());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    // Emitting the response directly exercises MessageDialog::answered without any user input.
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    EXPECT_EQ(answer(key.c_str()), (Json{{"ok", c.label}})) << c.args.dump();
  }
}

// Markup in the message must appear as literal text, with the title as the primary text and the
// window title.
TEST_F(DialogTest, MessageDialogShowsTheTextAsPlainText) {
  start_call("m", "plugin:dialog|message",
             {{"message", "<b>not bold</b> & more"}, {"title", "Restore backup"}, {"kind", "warning"},
              {"okLabel", "Prepare restore"}, {"cancelLabel", "Cancel"}});
  GtkMessageDialog* dialog = message_dialog();
  ASSERT_NE(dialog, nullptr);
  gchar* text = nullptr;
  gchar* secondary = nullptr;
  GtkMessageType type{};
  g_object_get(dialog, "text", &text, "secondary-text", &secondary, "message-type", &type, nullptr);
  EXPECT_STREQ(text, "Restore backup");
  EXPECT_STREQ(secondary, "<b>not bold</b> & more");
  EXPECT_EQ(type, GTK_MESSAGE_WARNING);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Restore backup");
  EXPECT_EQ(button_labels(GTK_DIALOG(dialog)), (std::vector<std::string>{"Cancel", "Prepare restore"}));
  g_free(text);
  g_free(secondary);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  EXPECT_EQ(answer("m"), (Json{{"ok", "Prepare restore"}}));

  // Option errors are replied at once, so the blocking call helper can read them.
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "x"}, {"kind", "fatal"}}),
            (Json{{"error", "The message kind must be \"info\", \"warning\" or \"error\"."}}));
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "x"}, {"okLabel", 3}}),
            (Json{{"error", "The message option \"okLabel\" must be a text."}}));
}

// A bare defaultPath becomes the suggested name; typing "backup" gains the filter's extension,
// while "backup.db" is kept.
TEST_F(DialogTest, SaveDialogAddsTheFilterExtensionWhenNoneWasTyped) {
  tolvane::testing::TempDir folder;
  const Json options{{"title", "Save restorable backup"},
                     {"defaultPath", "tolvane-2025-03-04T05-06-07-089Z.sqlite"},
                     {"filters", {{{"name", "Tolvane data"}, {"extensions", {"sqlite"}}}}}};
  struct Case {
    const char* typed;  // null: cancelled
    Json path;
  } cases[] = {
      {nullptr, nullptr},
      {"backup", (folder / "backup.sqlite").string()},
      {"backup.db", (folder / "backup.db").string()},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string key = std::to_string(n++);
    start_call(key, "plugin:dialog|save", {{"options", options}});
    GtkFileChooserDialog* dialog = file_dialog();
    ASSERT_NE(dialog, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Save restorable backup");
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    gchar* suggested = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(suggested, "tolvane-2025-03-04T05-06-07-089Z.sqlite");
    g_free(suggested);
    // Changing the folder happens in the background, so the test waits for it before typing the
    // name.
    if (c.typed) {
      gtk_file_chooser_set_current_folder(chooser, folder.path().c_str());
      wait_until(
          [&] {
            gchar* current = gtk_file_chooser_get_current_folder(chooser);
            bool there = current && folder.path() == current;
            g_free(current);
            return there;
          },
          "the chosen folder");
      gtk_file_chooser_set_current_name(chooser, c.typed);
    }
    // The cancelled case answers null, matching the case whose path is null.
    gtk_dialog_response(GTK_DIALOG(dialog), c.typed ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answer(key.c_str()), (Json{{"ok", c.path}})) << (c.typed ? c.typed : "cancelled");
  }
}

TEST_F(DialogTest, OpenDialogAnswersOnePathSeveralOrAFolder) {
  tolvane::testing::TempDir folder;
  tolvane::testing::write_file(folder / "a.sqlite", "x");
  tolvane::testing::write_file(folder / "B.DB", "x");
  const Json filters = {{{"name", "SQLite backup"}, {"extensions", {"sqlite", "db"}}}};

  start_call("one", "plugin:dialog|open",
             {{"options", {{"title", "Choose a Tolvane backup"}, {"multiple", false}, {"filters", filters}}}});
  GtkFileChooserDialog* dialog = file_dialog();
  ASSERT_NE(dialog, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  // The first added filter is the one shown.
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "SQLite backup");
  // The pattern matches case-insensitively, so "B.DB" is shown, but "x.sqlite3" is not, because
  // the pattern ends at "sqlite".
  for (auto [name, shown] : {std::pair{"B.DB", true}, {"a.sqlite", true}, {"notes.txt", false}, {"x.sqlite3", false}}) {
    GtkFileFilterInfo info{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, name, nullptr};
    EXPECT_EQ(bool(gtk_file_filter_filter(filter, &info)), shown) << name;
  }
  choose(chooser, folder / "a.sqlite");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(answer("one"), (Json{{"ok", (folder / "a.sqlite").string()}}));

  start_call("many", "plugin:dialog|open", {{"options", {{"multiple", true}, {"defaultPath", folder.path()}}}});
  dialog = file_dialog();
  ASSERT_NE(dialog, nullptr);
  chooser = GTK_FILE_CHOOSER(dialog);
  ASSERT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  // select_all is repeated until the freshly loaded folder yields both files.
  wait_until(
      [&] {
        gtk_file_chooser_select_all(chooser);  // the folder's two files
        GSList* chosen = gtk_file_chooser_get_filenames(chooser);
        guint count = g_slist_length(chosen);
        g_slist_free_full(chosen, g_free);
        return count == 2;
      },
      "both files chosen");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  Json many = answer("many");
  ASSERT_TRUE(many["ok"].is_array()) << many.dump();
  // The chooser returns paths in no set order, so they are sorted before comparing.
  std::vector<std::string> paths = many["ok"];
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{(folder / "B.DB").string(), (folder / "a.sqlite").string()}));

  start_call("folder", "plugin:dialog|open", {{"options", {{"directory", true}, {"title", "Select project folder"}}}});
  dialog = file_dialog();
  ASSERT_NE(dialog, nullptr);
  chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Select project folder");
  // The chooser lists the chosen folder's parent before it can select it: a small folder of
  // the test's own, not the machine's crowded temporary folder.
  const auto project = folder / "project";
  std::filesystem::create_directory(project);
  choose(chooser, project);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(answer("folder"), (Json{{"ok", project.string()}}));

  // A filter with no "extensions" fails the whole call with the shape error.
  EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"filters", {{{"name", "x"}}}}}}}),
            (Json{{"error", "The dialog filters must be a list of {name, extensions} objects."}}));
}

// Each chooser the page opens starts where the user works: at the folder or file it was
// given (a folder typed so far that does not exist yet: its nearest existing parent), else
// where that chooser was last left.
TEST_F(DialogTest, ChoosersOpenWhereThePageAsks) {
  // The cases run in order and build on each other: the third relies on the folder chooser being
  // left at public by the second, and the last relies on the save chooser being left at the folder
  // by the one before.
  tolvane::testing::TempDir folder;
  const auto project = folder / "atlas";
  std::filesystem::create_directories(project / "public");
  tolvane::testing::write_file(project / "public" / "logo.png", "x");
  const Json image = {{{"name", "Image"}, {"extensions", {"png"}}}};
  struct Case {
    const char* what;
    const char* command;
    Json options;
    std::filesystem::path folder;  // where it must open
  } cases[] = {
      {"Browse at a typed folder", "plugin:dialog|open", {{"directory", true}, {"defaultPath", project.string()}}, project},
      {"Browse at a folder typed halfway",
       "plugin:dialog|open",
       {{"directory", true}, {"defaultPath", (project / "public" / "new" / "deeper").string()}},
       project / "public"},
      {"Browse without a folder typed: where it was left", "plugin:dialog|open", {{"directory", true}}, project / "public"},
      {"the icon at the project's folder",
       "plugin:dialog|open",
       {{"defaultPath", project.string()}, {"filters", image}},
       project},
      {"the icon at a given file's folder",
       "plugin:dialog|open",
       {{"defaultPath", (project / "public" / "logo.png").string()}, {"filters", image}},
       project / "public"},
      {"a backup at a given folder",
       "plugin:dialog|save",
       {{"defaultPath", (folder / "tolvane.sqlite").string()}},
       folder.path()},
      {"a backup by name only: where the last one went",
       "plugin:dialog|save",
       {{"defaultPath", "tolvane-2.sqlite"}},
       folder.path()},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string key = "start" + std::to_string(n++);
    start_call(key, c.command, {{"options", c.options}});
    GtkFileChooserDialog* dialog = file_dialog();
    ASSERT_NE(dialog, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The starting folder settles in the background, so it is polled until it matches.
    std::string current;
    wait_until(
        [&] {
          gchar* now = gtk_file_chooser_get_current_folder(chooser);
          current = now ? now : "";
          g_free(now);
          return current == c.folder.string();
        },
        "the chooser at " + c.folder.string());
    EXPECT_EQ(current, c.folder.string());
    // Cancelling still records where the chooser was left, which later cases rely on, and it
    // answers null.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answer(key.c_str()), (Json{{"ok", nullptr}}));
  }
}

}  // namespace
}  // namespace tolvane::host

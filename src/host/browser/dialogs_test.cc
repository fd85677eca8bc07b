/*
 * Drives the browser dialog commands through a real CommandHandler and checks each call's reply,
 * first with no answer file, then with a file of six queued lines. The queued lines include one
 * that does not fit its dialog and one that is not JSON, and lines are appended after the queue
 * runs out.
 */
#include "host/browser/dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "git/git_cache.h"
#include "tests/support/temp_dir.h"

namespace tolvane::host {
namespace {

using testing::TempDir;

// An empty `rejection` means the call must succeed with `expected`; otherwise it must fail with
// exactly that message.
struct Call {
  const char* command;
  Json args;
  Json expected;          // the answer, or
  std::string rejection;  // the message
};

class BrowserDialogs : public ::testing::Test {
 protected:
  void register_dialogs() { add_browser_dialogs(handler_); }

  void run(const Call& call) {
    SCOPED_TRACE(std::string(call.command) + " " + call.args.dump());
    std::optional<Result<Json>> replied;
    handler_.invoke(call.command, call.args, [&](Result<Json> result) { replied = std::move(result); });
    // The commands are registered as sync, so the reply must arrive before invoke returns.
    ASSERT_TRUE(replied.has_value()) << "a dialog must answer at once";
    if (call.rejection.empty()) {
      ASSERT_TRUE(replied->ok()) << replied->error();
      EXPECT_EQ(**replied, call.expected);
    } else {
      ASSERT_FALSE(replied->ok());
      EXPECT_EQ(replied->error(), call.rejection);
    }
  }

  TempDir dir_;
  AppConfig config_;
  git::GitCache cache_;
  Runtime runtime_{1, 1};
  App app_{config_, dir_ / "config", cache_, runtime_, {}};
  // An App and a CommandHandler with the built-in access rules, enough to register and invoke the
  // dialog commands.
  CommandHandler handler_{app_, Acl::built_in()};
};

const Json kSaveBackup = {{"options",
                           {{"title", "Save restorable backup"},
                            {"defaultPath", "tolvane-2025-03-04T05-06-07-089Z.sqlite"},
                            {"filters", {{{"name", "Tolvane data"}, {"extensions", {"sqlite"}}}}}}}};
const Json kConfirm = {{"message", "Continue?"}, {"title", "Restore backup"}, {"kind", "warning"},
                       {"okLabel", "Prepare restore"}, {"cancelLabel", "Cancel"}};

TEST_F(BrowserDialogs, WithoutAQueueEveryDialogIsCancelled) {
  ::unsetenv("TOLVANE_TEST_DIALOG_ANSWERS");
  register_dialogs();
  const Call calls[] = {
      {"plugin:dialog|open", {{"options", {{"multiple", false}}}}, nullptr, ""},
      {"plugin:dialog|open", {{"options", {{"multiple", true}}}}, nullptr, ""},
      {"plugin:dialog|save", kSaveBackup, nullptr, ""},
      {"plugin:dialog|message", kConfirm, "Cancel", ""},
      {"plugin:dialog|message", {{"message", "Saved."}, {"okLabel", "Done"}}, "Done", ""},
      {"plugin:dialog|message", {{"message", "Saved."}}, "Ok", ""},
  };
  for (const Call& call : calls) run(call);
}

TEST_F(BrowserDialogs, AnswersFromTheQueueInOrderThenCancels) {
  std::filesystem::path file = dir_ / "answers.jsonl";
  {
    std::ofstream out(file);
    // Six lines: a path, a label, a list of two paths, null, a number that fits no dialog, and a
    // line that is not JSON.
    out << "\"/home/me/tolvane-backup.sqlite\"\n"
           "\"Prepare restore\"\n"
           "[\"/a.sqlite\", \"/b.db\"]\n"
           "null\n"
           "42\n"
           "not json\n";
  }
  ::setenv("TOLVANE_TEST_DIALOG_ANSWERS", file.c_str(), 1);
  register_dialogs();
  ::unsetenv("TOLVANE_TEST_DIALOG_ANSWERS");

  const Call calls[] = {
      {"plugin:dialog|save", kSaveBackup, "/home/me/tolvane-backup.sqlite", ""},
      {"plugin:dialog|message", kConfirm, "Prepare restore", ""},
      {"plugin:dialog|open", {{"options", {{"multiple", true}}}}, {"/a.sqlite", "/b.db"}, ""},
      {"plugin:dialog|message", kConfirm, "Cancel", ""},  // null: the dialog was closed
      {"plugin:dialog|open", {{"options", Json::object()}}, nullptr,
       "The queued dialog answer 42 does not fit this open dialog."},
      {"plugin:dialog|save", kSaveBackup, nullptr, "Line 6 of the dialog answers is not JSON."},
      {"plugin:dialog|save", kSaveBackup, nullptr, ""},  // the queue is used up
  };
  for (const Call& call : calls) run(call);

  // A line appended later is the next answer; a line without its end is not taken yet.
  {
    std::ofstream out(file, std::ios::app);
    // One whole line and one without its newline.
    out << "\"/later.sqlite\"\n\"/half";
  }
  run({"plugin:dialog|open", {{"options", {{"multiple", false}}}}, "/later.sqlite", ""});
  // The half-written line is not taken, so the open answers as cancelled.
  run({"plugin:dialog|open", {{"options", {{"multiple", false}}}}, nullptr, ""});
}

}  // namespace
}  // namespace tolvane::host

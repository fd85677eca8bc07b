/*
 * Tests the data module's commands (backup, export, staging and cancelling a restore, status,
 * restart) against an App whose configuration folder sits in a temporary folder. Each command is
 * called through its CommandBody with JSON arguments, as the command handler would call it. A
 * launch is stood in for by prepare_startup on the configuration folder, which is where a staged
 * restore is applied or set aside; staging alone never touches the live database. The fixture's
 * App shares one restart hook that only counts its calls, so a test can check that restart_app
 * reached it while the process keeps running.
 */
#include "data/commands.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "data/startup.h"
#include "git/git_cache.h"
#include "tests/support/database_fixture.h"
#include "tests/support/temp_dir.h"

namespace tolvane::data {
namespace {

namespace fs = std::filesystem;
using testing::make_app_database;
using testing::query_text;
using testing::read_file;
using testing::run_sql;
using testing::TempDir;
using testing::write_file;

// The data commands against a configuration folder in a temporary folder.
class DataCommands : public ::testing::Test {
 protected:
  // dir_, config_, cache_ and runtime_ are declared before app_, so they are already built when
  // app_ takes them here; moving app_ above them would hand it unbuilt members.
  DataCommands() : app_{config_, dir_ / "dev.tolvane.app", cache_, runtime_, [this] { ++restarts_; }} {
    // A fixed start time makes the started_at field of every data_status answer comparable as a
    // literal.
    app_.started = std::chrono::system_clock::time_point(std::chrono::milliseconds(kStartedMs));
  }

  // The process's start, as data_status reports it: 2025-06-15T12:00:00.007Z.
  static constexpr std::int64_t kStartedMs = 1'749'988'800'007;

  // Wraps the JSON object in Args and runs the command on the fixture's App, as the handler does;
  // commands that take nothing get an empty object.
  Result<Json> call(CommandBody body, Json args = Json::object()) { return body(Args(args), app_); }

  const fs::path& config() const { return app_.config_dir; }
  fs::path database() const { return config() / "tolvane.db"; }
  // query_text joins the rows with commas, so two projects read as "Kept,Added later".
  std::string projects() const { return query_text(database(), "SELECT name FROM projects ORDER BY id"); }

  // What the next launch does before the page can reach the database.
  void restart() {
    // Any staged restore is applied, or set aside, here and nowhere else. The ASSERT only leaves
    // this helper, not the calling test.
    Status started = prepare_startup(config());
    ASSERT_TRUE(started.ok()) << started.error();
  }

  // Lists the backups folder; std::filesystem::directory_iterator throws when that folder does not
  // exist, so call this only after a start that made it.
  std::vector<std::string> backups_named(std::string_view prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(config() / "backups")) {
      std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
  }

  TempDir dir_;
  AppConfig config_;
  git::GitCache cache_;
  Runtime runtime_{1, 1};
  App app_;
  int restarts_ = 0;
};

// Keeps only the permission bits: a regular file with st_mode 0100600 gives 0600, so the file-type
// bits never upset the comparison.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// A failed ASSERT inside a helper returns only from the helper, so the calling test goes on after
// the failure is recorded.
void expect_ok(const Result<Json>& result) { ASSERT_TRUE(result.ok()) << result.error(); }

void expect_error(const Result<Json>& result, std::string_view message) {
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), message);
}

// The whole round trip: back up, change the live data, stage the backup, restart, and find the
// backed-up rows again.
TEST_F(DataCommands, BackupChangeStageRestartFindsTheOldDataBack) {
  make_app_database(database(), 10, "Kept");
  restart();  // the first launch
  fs::path backup = dir_ / "tolvane-2025-03-04T05-06-07-089Z.sqlite";
  expect_ok(call(backup_data, {{"destination", backup.string()}}));
  // The copy holds the user's data, so it must be readable by its owner only.
  EXPECT_EQ(mode_of(backup), 0600u);

  run_sql(database(), "INSERT INTO projects (name) VALUES ('Added later')");
  expect_ok(call(stage_restore, {{"source", backup.string()}}));
  EXPECT_EQ(mode_of(config() / "pending-restore.sqlite"), 0600u);
  auto status = call(data_status);
  expect_ok(status);
  EXPECT_EQ((*status)["pending_restore"], true);
  // Staging only places the file in the configuration folder; the live database keeps the row
  // added after the backup.
  EXPECT_EQ(projects(), "Kept,Added later");  // nothing changes before the restart

  // The fixture's hook only counts calls, so the process goes on; the command still returns this
  // message, and restarts_ shows the hook ran exactly once.
  expect_error(call(restart_app), "Tolvane could not restart itself. Quit and open it again.");
  EXPECT_EQ(restarts_, 1);
  restart();

  // The row added after the backup is gone, but the data that was replaced lives on in a
  // before-restore- copy in the backups folder.
  EXPECT_EQ(projects(), "Kept");
  auto copies = backups_named("before-restore-");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(query_text(config() / "backups" / copies[0], "SELECT name FROM projects ORDER BY id"),
            "Kept,Added later");
  // The start that applied the restore tells the page what it restored and where the
  // data it replaced is kept.
  status = call(data_status);
  expect_ok(status);
  EXPECT_EQ(*status, (Json{{"backup_directory", (config() / "backups").string()},
                           {"pending_restore", false},
                           {"rejected_restore", nullptr},
                           {"applied_restore",
                            {{"source", backup.string()}, {"previous_copy", (config() / "backups" / copies[0]).string()}}},
                           {"started_at", "2025-06-15T12:00:00.007Z"}}));
  // The note naming the staged file's source is used up by the start that applied it.
  EXPECT_FALSE(fs::exists(config() / "pending-restore.source"));

  // A second start with nothing staged must make no new copy and must clear applied_restore.
  restart();  // a later start restores nothing and says nothing
  EXPECT_EQ(projects(), "Kept");
  EXPECT_EQ(backups_named("before-restore-").size(), 1u);
  status = call(data_status);
  expect_ok(status);
  EXPECT_EQ(*status, (Json{{"backup_directory", (config() / "backups").string()},
                           {"pending_restore", false},
                           {"rejected_restore", nullptr},
                           {"applied_restore", nullptr},
                           {"started_at", "2025-06-15T12:00:00.007Z"}}));
}

// Without the source note the restore is still applied and reported: source becomes null while
// previous_copy still names the saved copy.
TEST_F(DataCommands, ARestoreStagedWithoutItsSourceNoteStillSaysItHappened) {
  make_app_database(database(), 10, "Live");
  make_app_database(dir_ / "backup.db", 10, "Restored");
  expect_ok(call(stage_restore, {{"source", (dir_ / "backup.db").string()}}));
  EXPECT_EQ(read_file(config() / "pending-restore.source"), (dir_ / "backup.db").string());
  EXPECT_EQ(mode_of(config() / "pending-restore.source"), 0600u);
  fs::remove(config() / "pending-restore.source");  // as an earlier version staged it
  restart();
  auto status = call(data_status);
  expect_ok(status);
  EXPECT_EQ((*status)["applied_restore"]["source"], nullptr);
  auto copies = backups_named("before-restore-");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ((*status)["applied_restore"]["previous_copy"], (config() / "backups" / copies[0]).string());
  EXPECT_EQ(projects(), "Restored");
}

// The configuration folder is reached through a symbolic link. resolve_folders resolves the parent
// folder with std::filesystem::canonical, and a backup, staging and start must all agree on the
// file they reach through the link.
TEST(DataCommandsLinked, WorkThroughALinkedHomeFolder) {
  TempDir dir;
  fs::create_directory(dir / "real-home");
  fs::create_directory_symlink(dir / "real-home", dir / "home");
  AppConfig config;
  git::GitCache cache;
  Runtime runtime{1, 1};
  // An empty hook: this test never calls restart_app.
  App app{config, dir / "home" / ".config" / "dev.tolvane.app", cache, runtime, {}};
  make_app_database(app.config_dir / "tolvane.db", 10, "Kept");
  auto call = [&](CommandBody body, const Json& args) { return body(Args(args), app); };

  expect_ok(call(backup_data, {{"destination", (dir / "home" / "backup.sqlite").string()}}));
  run_sql(app.config_dir / "tolvane.db", "INSERT INTO projects (name) VALUES ('Added later')");
  expect_ok(call(stage_restore, {{"source", (dir / "home" / "backup.sqlite").string()}}));
  ASSERT_TRUE(prepare_startup(app.config_dir).ok());
  EXPECT_EQ(query_text(app.config_dir / "tolvane.db", "SELECT name FROM projects"), "Kept");
}

// Staging twice keeps only the second file and its source note; cancelling removes both, and
// cancelling again with nothing pending still succeeds.
TEST_F(DataCommands, ALaterStagingReplacesTheEarlierOneAndCancelRemovesIt) {
  make_app_database(database(), 10, "Live");
  make_app_database(dir_ / "first.db", 10, "First");
  make_app_database(dir_ / "second.db", 10, "Second");
  expect_ok(call(stage_restore, {{"source", (dir_ / "first.db").string()}}));
  expect_ok(call(stage_restore, {{"source", (dir_ / "second.db").string()}}));

  EXPECT_EQ(query_text(config() / "pending-restore.sqlite", "SELECT name FROM projects"), "Second");
  // One project, "Live": neither staging wrote to the live database.
  EXPECT_EQ(testing::query_text(database(), "SELECT count(*) FROM projects"), "1");
  for (const auto& entry : fs::directory_iterator(config())) {
    // No file left from checking the candidate may remain once staging returns.
    EXPECT_FALSE(entry.path().filename().string().starts_with("restore-validated")) << entry.path();
  }

  EXPECT_EQ(read_file(config() / "pending-restore.source"), (dir_ / "second.db").string());

  expect_ok(call(cancel_restore));
  EXPECT_FALSE(fs::exists(config() / "pending-restore.sqlite"));
  EXPECT_FALSE(fs::exists(config() / "pending-restore.source"));
  expect_ok(call(cancel_restore));  // nothing pending is fine
  EXPECT_EQ((*call(data_status))["pending_restore"], false);
  EXPECT_EQ(query_text(database(), "SELECT name FROM projects"), "Live");
}

// A backup at migration 9 against a live database at 10 fails the history comparison, so nothing
// is staged.
TEST_F(DataCommands, ARefusedSourceStagesNothing) {
  make_app_database(database(), 10, "Live");
  make_app_database(dir_ / "older.db", 9, "Older");
  expect_error(call(stage_restore, {{"source", (dir_ / "older.db").string()}}),
               "Backup migration history does not match this app.");
  EXPECT_FALSE(fs::exists(config() / "pending-restore.sqlite"));
  // Only the live database and its SQLite companions (names such as tolvane.db-wal) may remain;
  // not even a backups folder is made.
  for (const auto& entry : fs::directory_iterator(config())) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("tolvane.db")) << entry.path();
  }
}

// Both backups match the live schema exactly, including the added CHECK column, so they can only
// fail on their rows, which quick_check reports as an integrity failure.
TEST_F(DataCommands, ABackupWhoseRowsBreakTheSchemaIsNeverStaged) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& backup)> damage;
  } cases[] = {
      {"a project of a type its CHECK constraint forbids", testing::insert_unchecked_type},
      {"a task without its NOT NULL title", testing::insert_untitled_task},
  };
  make_app_database(database(), 10, "Live");
  testing::add_checked_type_column(database());
  // The backups folder may exist from a start in an earlier iteration of this loop, hence its
  // allowance below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path backup = dir_ / (std::string(c.name) + ".sqlite");
    make_app_database(backup, 10, "Backup");
    testing::add_checked_type_column(backup);
    c.damage(backup);
    expect_error(call(stage_restore, {{"source", backup.string()}}), "The backup failed its integrity check.");
    for (const auto& entry : fs::directory_iterator(config())) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.starts_with("tolvane.db") || name == "backups") << entry.path();
    }
    restart();
    EXPECT_EQ(projects(), "Live");
    // A refused file leaves no trace a start could apply.
    EXPECT_EQ((*call(data_status))["applied_restore"], nullptr);
  }
}

// The existing file's bytes must be untouched, not only its name.
TEST_F(DataCommands, ABackupNeverOverwritesAnExistingFile) {
  make_app_database(database());
  write_file(dir_ / "taken.sqlite", "precious backup");
  expect_error(call(backup_data, {{"destination", (dir_ / "taken.sqlite").string()}}),
               "Choose a new filename; existing files are never overwritten.");
  EXPECT_EQ(read_file(dir_ / "taken.sqlite"), "precious backup");
}

// Sorted so that the listing compares equal whatever order the directory yields.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A page script may call the copy commands with any path: a backup or an export is written
// only under a name of its own kind, as the save dialogs give it, never as a hidden file (a
// shell reads the export document as a script: a task titled $(cmd) would run at login).
TEST_F(DataCommands, CopiesAreWrittenOnlyUnderANameOfTheirOwnKind) {
  // These tables are created empty in the live database before any copy is made.
  make_app_database(database());
  for (const char* table : {"milestones", "activity_log", "time_log", "briefings", "weekly_briefs", "project_reviews",
                            "project_decisions", "project_session_state", "task_deferrals", "proposal_deferrals"}) {
    run_sql(database(), std::string("CREATE TABLE ") + table + " (id INTEGER PRIMARY KEY)");
  }
  const std::string dot = "Choose a file name that does not start with a dot.";
  const std::string not_sqlite = "Choose a file name ending in .sqlite for a backup.";
  const std::string not_json = "Choose a file name ending in .json for an export.";
  struct Case {
    CommandBody command;
    const char* name;
    std::string error;  // empty: written
  } cases[] = {
      {backup_data, "tolvane-2025-03-04T05-06-07-089Z.sqlite", ""},
      {backup_data, "Backup.SQLITE", ""},
      {backup_data, ".bash_profile", dot},
      {backup_data, ".sqlite", dot},
      {backup_data, ".hidden.sqlite", dot},
      {backup_data, "notes.txt", not_sqlite},
      {backup_data, "backup.json", not_sqlite},
      {backup_data, "backup", not_sqlite},
      {backup_data, "backup.sqlite.sh", not_sqlite},
      {backup_data, "backup.db", not_sqlite},
      {export_data, "tolvane-2025-03-04T05-06-07-089Z.json", ""},
      {export_data, "EXPORT.JSON", ""},
      {export_data, ".bash_profile", dot},
      {export_data, ".profile.json", dot},
      {export_data, "export.sqlite", not_json},
      {export_data, "tolvane.desktop", not_json},
      {export_data, "json", not_json},
  };
  // Each case writes into its own folder, home-0, home-1 and so on, so names_in sees only what
  // that case wrote.
  int n = 0;
  for (const Case& c : cases) {
    // Compares function pointers to label the trace with the command's name.
    SCOPED_TRACE(std::string(c.command == backup_data ? "backup_data " : "export_data ") + c.name);
    const fs::path folder = dir_ / ("home-" + std::to_string(n++));
    fs::create_directories(folder);
    auto result = call(c.command, {{"destination", (folder / c.name).string()}});
    if (c.error.empty()) {
      expect_ok(result);
      // Accepted names keep their own case: "Backup.SQLITE" and "EXPORT.JSON" pass, so the
      // extension is compared without regard to case.
      EXPECT_EQ(names_in(folder), std::vector<std::string>{c.name});
    } else {
      expect_error(result, c.error);
      // A refused name writes nothing at all. ".sqlite" and ".hidden.sqlite" fail on the leading
      // dot before the extension is looked at, and "backup.sqlite.sh" fails because only the last
      // extension counts.
      EXPECT_EQ(names_in(folder), std::vector<std::string>{});
    }
  }
}

// A path from the page is taken as the system takes it. A NUL character ends the system's
// name where a check would read on ("x.sh\0.sqlite" passes for a backup's name and writes
// "x.sh"), and a relative path would be read from the program's own working folder.
TEST_F(DataCommands, PathsAreFullPathsWithoutNulCharacters) {
  // DELETE journal mode keeps the backup's rows in the one file, with no log beside it.
  make_app_database(database(), 10, "Live");
  make_app_database(dir_ / "backup.sqlite", 10, "Restored");
  run_sql(dir_ / "backup.sqlite", "PRAGMA journal_mode=DELETE");
  const std::string nul = "Choose a path without NUL characters.";
  const std::string relative = "Choose a full path, one that starts with /.";
  const fs::path chosen = dir_ / "chosen";
  fs::create_directories(chosen);
  struct Case {
    CommandBody command;
    const char* key;
    std::string path;
    std::string error;
  } cases[] = {
      {backup_data, "destination", (chosen / "autostart.sh").string() + std::string("\0.sqlite", 8), nul},
      {export_data, "destination", (chosen / "tolvane.desktop").string() + std::string("\0.json", 6), nul},
      {stage_restore, "source", (dir_ / "backup.sqlite").string() + std::string("\0.txt", 5), nul},
      {backup_data, "destination", "no-such-folder/backup.sqlite", relative},
      {export_data, "destination", "no-such-folder/export.json", relative},
      {stage_restore, "source", "no-such-folder/backup.sqlite", relative},
      {backup_data, "destination", "", relative},
      {stage_restore, "source", "", relative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    expect_error(call(c.command, {{c.key, c.path}}), c.error);
    // No case may leave a file in the chosen folder, nor a staged restore behind.
    EXPECT_EQ(names_in(chosen), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(config() / "pending-restore.sqlite"));
  }
}

// The user chooses which file to restore; what it is decides the answer, and the user's
// folder is left exactly as it was, whatever SQLite files lie beside the backup.
TEST_F(DataCommands, StagingReadsTheChosenFileAndLeavesItsFolderAsItWas) {
  // Each case puts one candidate named backup.sqlite in a fresh folder, stages it, and checks the
  // folder's names and bytes are unchanged.
  make_app_database(database(), 10, "Live");
  const std::string not_a_backup = "This file is not a Tolvane backup.";
  // A database in WAL mode whose last rows are still in its log, copied with the log while
  // a connection held both open, as a copy of another computer's live database would be.
  auto with_log = [](const fs::path& backup) {
    // Built in a folder of its own that is removed afterwards, so only the copied database and its
    // log stay beside the backup.
    const fs::path live = backup.parent_path() / "elsewhere" / "tolvane.db";
    make_app_database(live, 10, "Restored");
    sqlite3* open_db = nullptr;
    ASSERT_EQ(sqlite3_open(live.c_str(), &open_db), SQLITE_OK);
    // In WAL mode this row sits in the -wal file while the connection is open; closing the last
    // connection normally checkpoints it back, which is why both files are copied before the
    // close.
    ASSERT_EQ(sqlite3_exec(open_db, "INSERT INTO projects (name) VALUES ('Only in the log')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    fs::path log = live;
    log += "-wal";
    ASSERT_TRUE(fs::exists(log));
    fs::copy_file(live, backup);
    fs::path backup_log = backup;
    backup_log += "-wal";
    fs::copy_file(log, backup_log);
    // Closed only after both copies are taken, so the copied log still holds the row.
    sqlite3_close(open_db);
    fs::remove_all(live.parent_path());
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path& chosen)> make;
    std::string error;     // empty: staged
    const char* projects;  // after the restart, when staged
  } cases[] = {
      {"a backup", [](const fs::path& p) { make_app_database(p, 10, "Restored"); run_sql(p, "PRAGMA journal_mode=DELETE"); },
       "", "Restored"},
      {"a database in WAL mode without its log", [](const fs::path& p) { make_app_database(p, 10, "Restored"); }, "",
       "Restored"},
      {"a database with its log beside it", with_log, "", "Restored,Only in the log"},
      {"a link to a backup",
       [](const fs::path& p) {
         make_app_database(p.parent_path() / "real.sqlite", 10, "Restored");
         fs::create_symlink("real.sqlite", p);
       },
       "", "Restored"},
      {"a link to a link to a backup",
       [](const fs::path& p) {
         make_app_database(p.parent_path() / "real.sqlite", 10, "Restored");
         fs::create_symlink(p.parent_path() / "real.sqlite", p.parent_path() / "middle.sqlite");
         fs::create_symlink("middle.sqlite", p);
       },
       "", "Restored"},
      {"a link to nothing", [](const fs::path& p) { fs::create_symlink("absent.sqlite", p); },
       "No such file or directory (os error 2)", nullptr},
      {"a link to a folder",
       [](const fs::path& p) {
         fs::create_directory(p.parent_path() / "folder");
         fs::create_symlink("folder", p);
       },
       "This backup is not a regular file.", nullptr},
      {"a text file", [](const fs::path& p) { write_file(p, "title,done\nWrite the parser,no\n"); }, not_a_backup, nullptr},
      {"a link to a file that is no database",
       [](const fs::path& p) {
         // SQLite reports such a file as no database, which candidate_error words as not a backup.
         write_file(p.parent_path() / "notes.txt", std::string(8192, 'x'));
         fs::create_symlink("notes.txt", p);
       },
       not_a_backup, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / ("chosen-" + std::to_string(n++));
    fs::create_directories(folder);
    const fs::path chosen = folder / "backup.sqlite";
    c.make(chosen);
    std::vector<std::pair<std::string, std::string>> before;
    // Names and contents are both recorded, so a -wal or -shm file created by opening the
    // candidate, or any change to its bytes, would show in the comparison.
    for (const std::string& name : names_in(folder)) before.emplace_back(name, read_file(folder / name));

    auto result = call(stage_restore, {{"source", chosen.string()}});
    std::vector<std::pair<std::string, std::string>> after;
    for (const std::string& name : names_in(folder)) after.emplace_back(name, read_file(folder / name));
    EXPECT_EQ(after, before) << "the chosen folder changed";
    // Nothing of the staging stays in the configuration folder but the pending restore.
    for (const std::string& name : names_in(config())) {
      // Whatever the outcome, the configuration folder may hold only the live database, the
      // backups folder and the pending restore's files.
      EXPECT_TRUE(name.starts_with("tolvane.db") || name == "backups" || name.starts_with("pending-restore.")) << name;
    }
    if (!c.error.empty()) {
      expect_error(result, c.error);
      EXPECT_FALSE(fs::exists(config() / "pending-restore.sqlite"));
      continue;
    }
    expect_ok(result);
    restart();
    EXPECT_EQ(projects(), c.projects);
  }
  restart();  // a start that restores nothing, as the process's next tests expect
}

// Asking for status must not create the configuration folder: all fields come back at their empty
// defaults while the folder still does not exist.
TEST_F(DataCommands, StatusOfAFreshInstallationCreatesNothing) {
  auto status = call(data_status);
  expect_ok(status);
  EXPECT_EQ(*status, (Json{{"backup_directory", (config() / "backups").string()},
                           {"pending_restore", false},
                           {"rejected_restore", nullptr},
                           {"applied_restore", nullptr},
                           {"started_at", "2025-06-15T12:00:00.007Z"}}));
  EXPECT_FALSE(fs::exists(config()));
}

// A staged file at migration 9 fails the start's check, so the start moves it into the backups
// folder under a rejected-restore- name, and status reports that path while the live data stays as
// it was.
TEST_F(DataCommands, StatusReportsAStagedRestoreThatStartUpSetAside) {
  make_app_database(database(), 10, "Live");
  make_app_database(config() / "pending-restore.sqlite", 9, "Stale");
  restart();
  auto status = call(data_status);
  expect_ok(status);
  std::string rejected = (*status)["rejected_restore"].get<std::string>();
  EXPECT_TRUE(rejected.starts_with((config() / "backups" / "rejected-restore-").string())) << rejected;
  EXPECT_EQ(query_text(rejected, "SELECT name FROM projects"), "Stale");
  EXPECT_EQ((*status)["pending_restore"], false);
  EXPECT_EQ((*status)["applied_restore"], nullptr);
  EXPECT_EQ(projects(), "Live");
}

}  // namespace
}  // namespace tolvane::data

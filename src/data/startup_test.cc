#include "data/startup.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fmt/format.h>
#include <functional>
#include <vector>

#include "data/database_file.h"
#include "data/export.h"
#include "data/lock.h"
#include "platform/files.h"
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

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> with_prefix(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  for (const std::string& name : names_in(folder)) {
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

std::string projects(const fs::path& db) { return query_text(db, "SELECT name FROM projects ORDER BY id"); }

TEST(PrepareStartup, FirstStartOnlyCreatesTheFolders) {
  TempDir dir;
  fs::path config = dir / "config" / "dev.tolvane.app";
  Status started = prepare_startup(config);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(names_in(config), std::vector<std::string>{"backups"});
  EXPECT_TRUE(names_in(config / "backups").empty());
  EXPECT_TRUE(rejected_restore().empty());
  struct stat st {};
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PrepareStartup, RemovesWhatKilledWritesLeftBehindAndNothingElse) {
  TempDir dir;
  fs::path config = dir / "dev.tolvane.app";
  make_app_database(config / "tolvane.db");
  const std::vector<std::string> kept = {"before-restore-1700000000000000001.sqlite", "before-update-1700000000000.sqlite",
                                         "notes.partial"};
  for (const std::string& name : kept) write_file(config / "backups" / name, "whole");
  for (const char* name : {"before-restore-1700000000000000002.sqlite.4242.0.partial",
                           "before-restore-1700000000000000002.sqlite.4242.0.partial-journal",
                           "before-schema-10-from-9.sqlite.77.3.partial"}) {
    write_file(config / "backups" / name, "half");
  }
  write_file(config / "restore-validated-1700000000000000003.sqlite", "half");
  write_file(config / "restore-validated-1700000000000000003.sqlite-journal", "half");
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    write_file(config / (std::string("restore-source-1700000000000000004.sqlite") + suffix), "copy");
  }
  write_file(config / "tolvane.db.5.0.partial", "half");
  // Where the chosen folder's disk had no unnamed files: the temporaries named after the
  // chosen file, noted in the configuration folder, of a process that no longer runs, and of
  // this process before it restarted itself (exec keeps the id). One was written to a disk
  // that is not there now: its note waits for it.
  const fs::path chosen = dir / "chosen";
  const fs::path notes = config / "temporary-files";
  const std::string ended = std::to_string(testing::ended_process_id());
  const std::string own = std::to_string(::getpid());
  for (const std::string& pid : {ended, own}) {
    const fs::path temporary = chosen / ("export.json." + pid + ".0.partial");
    write_file(temporary, "half");
    write_file(notes / ("temporary." + pid + ".0.partial"), temporary.string() + "\n");
  }
  const std::string waiting = "temporary." + ended + ".1.partial";
  write_file(notes / waiting, (dir / "unplugged" / ("export.json." + ended + ".1.partial")).string() + "\n");
  write_file(chosen / "kept.json", "whole");

  Status started = prepare_startup(config);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(names_in(config / "backups"), kept);
  EXPECT_EQ(with_prefix(config, "restore-validated-"), std::vector<std::string>{});
  EXPECT_EQ(with_prefix(config, "restore-source-"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(config / "tolvane.db.5.0.partial"));
  EXPECT_TRUE(fs::exists(config / "tolvane.db"));
  EXPECT_EQ(names_in(chosen), std::vector<std::string>{"kept.json"});
  EXPECT_EQ(names_in(notes), std::vector<std::string>{waiting});
}

// Twelve tables as the export reads them, with enough rows for a document of some 300 KB.
void make_exportable_database(const fs::path& path) {
  std::string sql;
  for (std::string_view table : EXPORT_TABLES) sql += fmt::format("CREATE TABLE {} (id INTEGER PRIMARY KEY, note TEXT);", table);
  sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
         " INSERT INTO tasks (note) SELECT 'A task with a note long enough to fill ' || hex(randomblob(20)) FROM n;";
  run_sql(path, sql);
}

// On a disk without unnamed files (vfat, exFAT, many FUSE mounts) an export is written under
// a temporary name beside the chosen file. The exporting process is stopped halfway through
// the document (at a file size limit) and killed with SIGKILL; the next start removes what
// it left in the chosen folder.
TEST(PrepareStartup, RemovesWhatAKilledExportLeftBesideTheChosenFile) {
  TempDir dir;
  const fs::path config = dir / "dev.tolvane.app";
  const fs::path chosen = dir / "chosen";
  fs::create_directories(chosen);
  make_exportable_database(config / "tolvane.db");
  ASSERT_TRUE(prepare_startup(config).ok());

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::use_named_partial_files(true);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The write past the limit stops the process where it is, for the test to kill it.
    std::signal(SIGXFSZ, [](int) { ::raise(SIGSTOP); });
    Status exported = export_database(config / "tolvane.db", chosen / "tolvane-export.json");
    ::_exit(exported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  if (!WIFSTOPPED(status)) ::kill(child, SIGKILL);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the export ended before it was written halfway";
  const std::vector<std::string> written = names_in(chosen);
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].starts_with("tolvane-export.json." + std::to_string(child) + ".")) << written[0];
  EXPECT_EQ(names_in(chosen), written);  // the kill left it there

  ASSERT_TRUE(prepare_startup(config).ok());
  EXPECT_EQ(names_in(chosen), std::vector<std::string>{});
  EXPECT_EQ(names_in(config / "temporary-files"), std::vector<std::string>{});
  // And a new export of the same name is written whole.
  ASSERT_TRUE(export_database(config / "tolvane.db", chosen / "tolvane-export.json").ok());
  EXPECT_EQ(names_in(chosen), std::vector<std::string>{"tolvane-export.json"});
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Everything in the configuration folder is its owner's alone, whatever the umask: the
// lock file and the folder of recovery copies too, also when an earlier version made them
// readable by everyone.
TEST(PrepareStartup, TheLockFileAndTheRecoveryCopiesAreTheOwnersAlone) {
  TempDir dir;
  const fs::path config = dir / "dev.tolvane.app";
  const mode_t old_mask = ::umask(022);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "after an earlier version");
    {
      auto lock = lock_data(config);
      ASSERT_TRUE(lock.ok()) << lock.error();
      ASSERT_TRUE(prepare_startup(config).ok());
      EXPECT_EQ(mode_of(config), 0700u);
      EXPECT_EQ(mode_of(config / "tolvane.lock"), 0600u);
      EXPECT_EQ(mode_of(config / "backups"), 0700u);
    }
    ::chmod((config / "tolvane.lock").c_str(), 0644);
    ::chmod((config / "backups").c_str(), 0755);
  }
  ::umask(old_mask);
}

TEST(MakeDataPrivate, LeavesTheDatabaseItsSidecarsAndThePreferencesToTheOwner) {
  TempDir dir;
  fs::path config = dir / "dev.tolvane.app";
  fs::create_directories(config);
  mode_t old_mask = ::umask(022);
  // A database SQLite creates itself is 0644, and its sidecars take its mode.
  ASSERT_TRUE(make_data_private(config).ok());
  EXPECT_EQ(fs::file_size(config / "tolvane.db"), 0u);
  // Start-up before SQLite filled it: the empty file needs no recovery copy.
  ASSERT_TRUE(prepare_startup(config).ok());
  EXPECT_TRUE(names_in(config / "backups").empty());
  run_sql(config / "tolvane.db", "PRAGMA journal_mode=WAL; CREATE TABLE t (x)");
  sqlite3* open_db = nullptr;
  ASSERT_EQ(sqlite3_open((config / "tolvane.db").c_str(), &open_db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(open_db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
  ::umask(old_mask);
  for (const char* name : {"tolvane.db", "tolvane.db-wal", "tolvane.db-shm"}) {
    struct stat st {};
    ASSERT_EQ(::stat((config / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  sqlite3_close(open_db);

  // Files of an earlier version, readable by everyone, are narrowed.
  write_file(config / "privacy.json", "{}");
  for (const char* name : {"tolvane.db", "privacy.json"}) ::chmod((config / name).c_str(), 0644);
  ASSERT_TRUE(make_data_private(config).ok());
  for (const char* name : {"tolvane.db", "privacy.json"}) {
    struct stat st {};
    ASSERT_EQ(::stat((config / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_EQ(query_text(config / "tolvane.db", "SELECT x FROM t"), "1");
}

TEST(PrepareStartup, CopiesADatabaseBelowVersionTenOncePerStartingVersion) {
  struct Case {
    const char* name;
    const char* sql;
    std::vector<std::string> copies;
  } cases[] = {
      {"version 9", "DELETE FROM migration_history WHERE version = 10", {"before-schema-10-from-9.sqlite"}},
      {"a history without rows", "DELETE FROM migration_history", {"before-schema-10-from-0.sqlite"}},
      {"no history table", "DROP TABLE migration_history", {"before-schema-10-from-0.sqlite"}},
      {"version 10", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_app_database(dir / "tolvane.db");
    run_sql(dir / "tolvane.db", c.sql);
    for (int start = 0; start < 2; ++start) {
      Status started = prepare_startup(dir.path());
      ASSERT_TRUE(started.ok()) << started.error();
      if (start == 0) run_sql(dir / "tolvane.db", "INSERT INTO projects (name) VALUES ('Later')");
    }
    EXPECT_EQ(names_in(dir / "backups"), c.copies);
    // The copy is the database as it was at the first start and stays so.
    for (const std::string& copy : c.copies) EXPECT_EQ(projects(dir / "backups" / copy), "Alpha");
  }
}

TEST(PrepareStartup, AppliesAStagedRestoreAfterARecoveryCopy) {
  TempDir dir;
  make_app_database(dir / "tolvane.db", 10, "Current");
  make_app_database(dir / "restored.db", 10, "Restored");
  run_sql(dir / "restored.db", "VACUUM INTO '" + (dir / "pending-restore.sqlite").string() + "'");
  write_file(dir / "pending-restore.source", (dir / "restored.db").string());

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "second start");
    Status started = prepare_startup(dir.path());
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(projects(dir / "tolvane.db"), "Restored");
    EXPECT_FALSE(fs::exists(dir / "pending-restore.sqlite"));
    EXPECT_FALSE(fs::exists(dir / "tolvane.db-wal"));
    EXPECT_FALSE(fs::exists(dir / "tolvane.db-shm"));
    auto copies = with_prefix(dir / "backups", "before-restore-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(projects(dir / "backups" / copies[0]), "Current");
    EXPECT_TRUE(rejected_restore().empty());
    // Only the start that applied the restore reports it, with the source it was staged from.
    auto applied = applied_restore();
    if (start == 0) {
      ASSERT_TRUE(applied.has_value());
      EXPECT_EQ(applied->source, dir / "restored.db");
      EXPECT_EQ(applied->previous_copy, dir / "backups" / copies[0]);
    } else {
      EXPECT_FALSE(applied.has_value());
    }
    EXPECT_FALSE(fs::exists(dir / "pending-restore.source"));
  }
}

TEST(PrepareStartup, SetsAsideAStagedRestoreThatFailsItsChecksAndGoesOn) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& pending)> make;
  } cases[] = {
      {"another history",
       [](const fs::path& p) {
         make_app_database(p, 9, "Restored");
       }},
      {"not a database", [](const fs::path& p) { write_file(p, std::string(4096, 'x')); }},
      // Staged by hand or by an older version, past the checks of the staging step.
      {"a row breaking a CHECK constraint",
       [](const fs::path& p) {
         testing::add_checked_type_column(p.parent_path() / "tolvane.db");
         make_app_database(p, 10, "Restored");
         testing::add_checked_type_column(p);
         testing::insert_unchecked_type(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_app_database(dir / "tolvane.db", 10, "Current");
    c.make(dir / "pending-restore.sqlite");
    std::string staged = read_file(dir / "pending-restore.sqlite");

    Status started = prepare_startup(dir.path());
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(projects(dir / "tolvane.db"), "Current");
    EXPECT_FALSE(fs::exists(dir / "pending-restore.sqlite"));
    auto rejected = with_prefix(dir / "backups", "rejected-restore-");
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected_restore(), dir / "backups" / rejected[0]);
    EXPECT_EQ(read_file(rejected_restore()), staged);
    EXPECT_TRUE(with_prefix(dir / "backups", "before-restore-").empty());
    EXPECT_FALSE(applied_restore().has_value());

    ASSERT_TRUE(prepare_startup(dir.path()).ok());
    EXPECT_TRUE(rejected_restore().empty());  // reported by the start that moved it only
  }
}

TEST(PrepareStartup, AnotherProcessHoldingTheDatabaseStopsTheRestore) {
  TempDir dir;
  make_app_database(dir / "tolvane.db", 10, "Current");
  make_app_database(dir / "restored.db", 10, "Restored");
  run_sql(dir / "restored.db", "VACUUM INTO '" + (dir / "pending-restore.sqlite").string() + "'");
  std::string staged = read_file(dir / "pending-restore.sqlite");

  // Another program keeps a read transaction open on the write-ahead log.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "tolvane.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "INSERT INTO projects (name) VALUES ('Unsaved'); BEGIN; SELECT * FROM projects;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

  Status started = prepare_startup(dir.path());
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Another Tolvane process is using the database. Close it before restoring.");
  EXPECT_EQ(projects(dir / "tolvane.db"), "Current,Unsaved");
  EXPECT_EQ(read_file(dir / "pending-restore.sqlite"), staged);
  EXPECT_EQ(with_prefix(dir / "backups", "before-restore-").size(), 1u);
  EXPECT_FALSE(applied_restore().has_value());
}

TEST(PrepareStartup, OtherFailuresEndStartUpAndKeepTheStagedRestore) {
  TempDir dir;
  make_app_database(dir / "tolvane.db", 10, "Current");
  make_app_database(dir / "pending-restore.sqlite", 9, "Restored");
  write_file(dir / "backups", "a file where the folder belongs");

  Status started = prepare_startup(dir.path());
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(fs::exists(dir / "pending-restore.sqlite"));
  EXPECT_EQ(projects(dir / "tolvane.db"), "Current");
}

}  // namespace
}  // namespace tolvane::data

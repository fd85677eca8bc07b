#include "data/startup.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

#include "data/database_file.h"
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
  write_file(config / "tolvane.db.5.0.partial", "half");

  Status started = prepare_startup(config);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(names_in(config / "backups"), kept);
  EXPECT_EQ(with_prefix(config, "restore-validated-"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(config / "tolvane.db.5.0.partial"));
  EXPECT_TRUE(fs::exists(config / "tolvane.db"));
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

/*
 * Tests for the database file functions, each building its files in a fresh temporary folder from
 * make_app_database and, where a backup is needed, a VACUUM INTO copy of it. The validate cases
 * run twice, once for each kind of Candidate, and check the answer, that the file is unchanged and
 * that no journal or log is left beside it. The snapshot tests cover the file mode, refused
 * destinations, long names, failed copies and a copy to another file system through an injected
 * copy_range. The connect and highest_migration tests cover refusing absent files, reaching files
 * through linked folders and how the version is counted.
 */
#include "data/database_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fmt/format.h>
#include <functional>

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

// Returns only the nine permission bits, so a regular file written as owner-only compares equal to
// 0600u whatever its type bits. A failed stat is recorded as a test failure and yields 0 from the
// zeroed struct.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Overwrites the cell pointers of the root page of `projects`, which SQLite's quick
// check reports as "Offset ... out of range" rows (the file still opens).
void damage_projects_page(const fs::path& path) {
  // The root page number of `projects`, read from the catalogue. Pages are numbered from 1, which
  // is why the offset below subtracts one.
  int root = std::stoi(query_text(path, "SELECT rootpage FROM sqlite_master WHERE name = 'projects'"));
  std::string bytes = read_file(path);
  // Assumes 4096-byte pages. Offset 8 skips the page's 8-byte header to the first cell pointer, so
  // for root page 3 the bytes at 8200 to 8203 are overwritten.
  std::size_t at = static_cast<std::size_t>(root - 1) * 4096 + 8;
  // ASSERT in a void helper returns early, so a file too short to hold that page is left
  // unwritten.
  ASSERT_LT(at + 4, bytes.size());
  bytes.replace(at, 4, "\xff\xff\xff\xff");
  write_file(path, bytes);
}

// Truncation also grows a file, padding it with zero bytes. The size-limit cases use this to reach
// 512 MB without writing the data themselves.
void resize(const fs::path& path, std::uint64_t size) {
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// One row of the validate table: a name for the trace, a change applied after the faithful copy is
// made, and the sentence expected back.
struct ValidateCase {
  const char* name;
  // Changes the faithful backup `candidate` and/or the `live` database.
  std::function<void(const fs::path& candidate, const fs::path& live)> change;
  // Compared against the error text, or against an empty string when validate succeeds.
  std::string expected;  // empty: the candidate passes
  // What a check of the user's own file, which is opened read-only, answers instead; null:
  // the same as for a copy of the program's own.
  const char* users_file_expected = nullptr;
};

TEST(Validate, ChecksRunInOrderAndTheFirstFailureWins) {
  // These sentences must match validate's text exactly. The cases below pair two faults to show
  // which check comes first: size before format, integrity before relationships, relationships
  // before schema, schema before history, history before ids.
  const std::string size = "This backup exceeds the 512 MB restore limit.";
  const std::string integrity = "The backup failed its integrity check.";
  const std::string relationships = "The backup has broken data relationships.";
  const std::string format =
      "This backup uses a different database format. Restore it with the app version that created it, "
      "then upgrade.";
  const std::string history = "Backup migration history does not match this app.";
  const std::string not_a_backup = "This file is not a Tolvane backup.";
  const std::string ids = "This backup holds record numbers too large for Tolvane to use.";
  // Project 99 does not exist in the app database, so the foreign key check reports this row.
  auto orphan = [](const fs::path& p) { run_sql(p, "INSERT INTO tasks (project_id, title) VALUES (99, 'orphan')"); };
  auto extra_index = [](const fs::path& p) { run_sql(p, "CREATE INDEX idx_extra ON tasks(title)"); };
  // Deletes every other task whenever one is added, from the start that applies the restore on.
  auto wipe = [](std::string_view name) {
    // The name is copied into a std::string so the returned closure owns its text rather than
    // viewing the caller's.
    return [name = std::string(name)](const fs::path& c, const fs::path&) {
      run_sql(c, "CREATE TRIGGER " + name + " AFTER INSERT ON tasks BEGIN DELETE FROM tasks WHERE id <> new.id; END");
    };
  };
  // An object under a name SQLite reserves for itself ("sqlite_..."), which SQLite refuses to
  // create and only an edited catalogue holds: made as `plain` by `create`, then renamed there.
  auto forged = [](std::string_view create, std::string_view plain, std::string_view reserved) {
    // Captures the three views by value; they point at the string literals of each case.
    return [=](const fs::path& c, const fs::path&) {
      run_sql(c, create);
      // writable_schema lets the catalogue row be edited. {0} is the plain name and {1} the
      // reserved one. tbl_name changes only for a table, because for an index or trigger it names
      // the table the object belongs to.
      run_sql(c, fmt::format("PRAGMA writable_schema=ON; UPDATE sqlite_master SET name = '{1}', sql = replace(sql, '{0}', "
                             "'{1}'), tbl_name = CASE type WHEN 'table' THEN '{1}' ELSE tbl_name END WHERE name = '{0}'",
                             plain, reserved));
    };
  };
  // With unsafe, the first integer past PAGE_ID_LIMIT, the pair marks both sides of the id bound.
  const std::string safe = "9007199254740991";  // 2^53 - 1, the largest id a JavaScript number names exactly
  const std::string unsafe = "9007199254740992";

  // Each case's third field is the answer for a copy of the program's own. The fourth is given
  // only where the user's read-only file answers otherwise.
  const ValidateCase cases[] = {
      {"a faithful backup", [](auto&, auto&) {}, ""},
      {"a backup holding other rows", [](auto& c, auto&) { run_sql(c, "INSERT INTO projects (name) VALUES ('Beta')"); }, ""},
      {"no file", [](auto& c, auto&) { fs::remove(c); }, "No such file or directory (os error 2)"},
      {"a folder", [](auto& c, auto&) { fs::remove(c); fs::create_directory(c); }, "This backup is not a regular file."},
      {"exactly the size limit", [](auto& c, auto&) { resize(c, RESTORE_SIZE_LIMIT); }, ""},
      {"one byte over the size limit", [](auto& c, auto&) { resize(c, RESTORE_SIZE_LIMIT + 1); }, size},
      {"over the limit and not a database",
       [](auto& c, auto&) { write_file(c, "not sqlite"); resize(c, RESTORE_SIZE_LIMIT + 1); }, size},
      {"not a database", [](auto& c, auto&) { write_file(c, std::string(4096, 'x')); }, not_a_backup},
      {"a text file", [](auto& c, auto&) { write_file(c, "title,done\nWrite the parser,no\n"); }, not_a_backup},
      {"a damaged page", [](auto& c, auto&) { damage_projects_page(c); }, integrity},
      {"a damaged page and an orphan row", [&](auto& c, auto&) { orphan(c); damage_projects_page(c); }, integrity},
      {"a NULL in a NOT NULL column", [](auto& c, auto&) { testing::insert_untitled_task(c); }, integrity},
      {"a NULL in a NOT NULL column and an orphan row",
       [&](auto& c, auto&) { orphan(c); testing::insert_untitled_task(c); }, integrity},
      // SQLite tests CHECK constraints only on a connection that may write.
      {"a row breaking a CHECK constraint",
       [](auto& c, auto& l) {
         // The CHECKed column goes into both files so their schemas still match. Only the
         // candidate then gets the breaking row.
         testing::add_checked_type_column(c);
         testing::add_checked_type_column(l);
         testing::insert_unchecked_type(c);
       },
       integrity, ""},
      {"a row breaking a CHECK constraint and an orphan row",
       [&](auto& c, auto& l) {
         // Read-only, the CHECK fault is not seen, so the orphan row is the first failure reported
         // for the user's file.
         testing::add_checked_type_column(c);
         testing::add_checked_type_column(l);
         testing::insert_unchecked_type(c);
         orphan(c);
       },
       integrity, "The backup has broken data relationships."},
      {"an orphan row", [&](auto& c, auto&) { orphan(c); }, relationships},
      {"an orphan row and an extra index", [&](auto& c, auto&) { orphan(c); extra_index(c); }, relationships},
      {"an extra index", [&](auto& c, auto&) { extra_index(c); }, format},
      {"an extra trigger",
       [](auto& c, auto&) { run_sql(c, "CREATE TRIGGER t_extra AFTER INSERT ON tasks BEGIN SELECT 1; END"); }, format},
      {"an extra view", [](auto& c, auto&) { run_sql(c, "CREATE VIEW v_extra AS SELECT 1"); }, format},
      {"an extra column", [](auto& c, auto&) { run_sql(c, "ALTER TABLE projects ADD COLUMN color TEXT"); }, format},
      // LIKE 'sqlite_%' matches these too: only SQLite's own objects are left out.
      {"a trigger named sqlitex_wipe", wipe("sqlitex_wipe"), format},
      {"a trigger named sqlite1", wipe("sqlite1"), format},
      {"a trigger named SQLITEX_WIPE", wipe("SQLITEX_WIPE"), format},
      {"a view named sqlitey_v", [](auto& c, auto&) { run_sql(c, "CREATE VIEW sqlitey_v AS SELECT 1"); }, format},
      {"an index named sqlitez_i", [](auto& c, auto&) { run_sql(c, "CREATE INDEX sqlitez_i ON tasks(title)"); }, format},
      {"a table named sqlite2", [](auto& c, auto&) { run_sql(c, "CREATE TABLE sqlite2 (x)"); }, format},
      {"a trigger under a name SQLite reserves",
       forged("CREATE TRIGGER plain_wipe AFTER INSERT ON tasks BEGIN DELETE FROM tasks WHERE id <> new.id; END",
              "plain_wipe", "sqlite_wipe"),
       format},
      {"an index with SQL named as SQLite's own",
       forged("CREATE INDEX plain_i ON tasks(title)", "plain_i", "sqlite_autoindex_tasks_9"), format},
      {"a table named as SQLite's counters",
       forged("CREATE TABLE plain_t (x)", "plain_t", "sqlite_sequence_extra"), format},
      // What SQLite writes for itself is no difference of format.
      {"statistics ANALYZE wrote into the backup", [](auto& c, auto&) { run_sql(c, "ANALYZE"); }, ""},
      {"statistics ANALYZE wrote into the live file", [](auto&, auto& l) { run_sql(l, "ANALYZE"); }, ""},
      {"statistics ANALYZE wrote into both", [](auto& c, auto& l) { run_sql(c, "ANALYZE"); run_sql(l, "ANALYZE"); }, ""},
      {"a UNIQUE constraint on both sides",
       [](auto& c, auto& l) {
         // The autoindex of UNIQUE is SQLite's own and left out of the description, so identical
         // tables on both sides compare equal.
         for (const fs::path* p : {&c, &l}) run_sql(*p, "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT UNIQUE)");
       },
       ""},
      {"a table the live file lacks", [](auto& c, auto&) { run_sql(c, "CREATE TABLE extra (id INTEGER)"); }, format},
      {"an extra index and another history",
       [&](auto& c, auto&) { extra_index(c); run_sql(c, "DELETE FROM migration_history WHERE version = 10"); }, format},
      {"an older history", [](auto& c, auto&) { run_sql(c, "DELETE FROM migration_history WHERE version = 10"); }, history},
      {"another checksum",
       [](auto& c, auto&) { run_sql(c, "UPDATE migration_history SET checksum = X'00' WHERE version = 4"); }, history},
      {"a checksum stored as text instead of bytes",
       [](auto& c, auto&) { run_sql(c, "UPDATE migration_history SET checksum = 'x' WHERE version = 4"); }, history},
      {"both histories empty",
       [](auto& c, auto& l) {
         // Equal histories are still refused: empty counts as not fully applied.
         run_sql(c, "DELETE FROM migration_history");
         run_sql(l, "DELETE FROM migration_history");
       },
       history},
      {"neither file has a history table",
       [](auto& c, auto& l) {
         // No table on either side is refused the same way as two empty histories.
         run_sql(c, "DROP TABLE migration_history");
         run_sql(l, "DROP TABLE migration_history");
       },
       history},
      {"the same failed migration on both sides",
       [](auto& c, auto& l) {
         // Equal rows with success = 0 fail, because every migration must be applied, not merely
         // match.
         run_sql(c, "UPDATE migration_history SET success = 0 WHERE version = 10");
         run_sql(l, "UPDATE migration_history SET success = 0 WHERE version = 10");
       },
       history},
      {"no live database", [](auto&, auto& l) { fs::remove(l); }, "unable to open database file"},
      // The page holds ids as JavaScript numbers; a counter at SQLite's maximum fails every add.
      {"a counter at SQLite's maximum",
       [](auto& c, auto&) { run_sql(c, "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'projects'"); },
       ids},
      {"a counter one past 2^53 - 1",
       [&](auto& c, auto&) { run_sql(c, "UPDATE sqlite_sequence SET seq = " + unsafe + " WHERE name = 'projects'"); }, ids},
      {"a counter at 2^53 - 1",
       [&](auto& c, auto&) { run_sql(c, "UPDATE sqlite_sequence SET seq = " + safe + " WHERE name = 'projects'"); }, ""},
      {"a task id one past 2^53 - 1",
       [&](auto& c, auto&) { run_sql(c, "INSERT INTO tasks (id, project_id, title) VALUES (" + unsafe + ", 1, 'far')"); },
       ids},
      {"a task id of 2^53 - 1",
       [&](auto& c, auto&) { run_sql(c, "INSERT INTO tasks (id, project_id, title) VALUES (" + safe + ", 1, 'far')"); },
       ""},
      {"a task id below -(2^53 - 1)",
       [&](auto& c, auto&) { run_sql(c, "INSERT INTO tasks (id, project_id, title) VALUES (-" + unsafe + ", 1, 'low')"); },
       ids},
      {"a large id and another history",
       [&](auto& c, auto&) {
         // With both faults present, the history answer wins, so history is checked before ids.
         run_sql(c, "INSERT INTO tasks (id, project_id, title) VALUES (" + unsafe + ", 1, 'far')");
         run_sql(c, "DELETE FROM migration_history WHERE version = 10");
       },
       history},
  };

  // Every case runs for both kinds of candidate, each time in a new folder from a new live
  // database.
  for (const ValidateCase& c : cases) {
    for (Candidate whose : {Candidate::own_copy, Candidate::users_file}) {
      const bool own = whose == Candidate::own_copy;
      SCOPED_TRACE(std::string(c.name) + (own ? ", a copy of the program's own" : ", the user's file"));
      TempDir dir;
      fs::path live = dir / "tolvane.db";
      fs::path candidate = dir / "backup.sqlite";
      make_app_database(live);
      // VACUUM INTO gives a candidate with the live file's exact schema and history, which each
      // change then breaks in one way.
      run_sql(live, "VACUUM INTO '" + candidate.string() + "'");
      c.change(candidate, live);
      // Checking changes nothing, whoever owns the file; compared for the small files only
      // (the size cases make files of 512 MB).
      const bool compared = fs::is_regular_file(candidate) && fs::file_size(candidate) < (1u << 20);
      const std::string before = compared ? read_file(candidate) : "";
      Status result = validate(candidate, live, whose);
      // Falls back to the own-copy answer when no separate user's-file answer is given.
      const std::string expected = own || !c.users_file_expected ? c.expected : c.users_file_expected;
      // Maps success to an empty string so one comparison covers passing and failing cases.
      EXPECT_EQ(result.ok() ? std::string() : result.error(), expected);
      if (compared) {
        EXPECT_EQ(read_file(candidate), before);
      }
      // Validation may open an own copy for writing, yet it must leave neither a rollback journal
      // nor a write-ahead log beside the candidate.
      EXPECT_FALSE(fs::exists(dir / "backup.sqlite-journal"));
      EXPECT_FALSE(fs::exists(dir / "backup.sqlite-wal"));
    }
  }
}

// Only the rows of SQLite's own tables are free: one declared in any other way than SQLite
// declares it (another column, a foreign key that would fail every later delete), one of
// SQLite's names on another kind of object, or one SQLite of this build never makes, is a
// difference of format. Each is made by editing the catalogue of a faithful backup (with
// statistics, so that sqlite_stat1 exists) as only a forged file could be.
TEST(Validate, SQLitesOwnTablesAreComparedByTheirDeclarations) {
  const std::string format =
      "This backup uses a different database format. Restore it with the app version that created it, "
      "then upgrade.";
  // One forged declaration: the catalogue name it takes and the CREATE statement written as its
  // sql.
  struct Declared {
    const char* name;
    std::string sql;
  };
  std::vector<Declared> cases;
  // Four variants per statistics table: an extra column, a column-level REFERENCES, table-level
  // foreign keys, and a typed NOT NULL column.
  for (const char* name : {"sqlite_stat1", "sqlite_stat2", "sqlite_stat3", "sqlite_stat4"}) {
    // sqlite_stat3 and sqlite_stat4 share one column list here.
    const std::string columns = name == std::string_view("sqlite_stat1")   ? "tbl,idx,stat"
                                : name == std::string_view("sqlite_stat2") ? "tbl,idx,sampleno,sample"
                                                                           : "tbl,idx,neq,nlt,ndlt,sample";
    cases.push_back({name, fmt::format("CREATE TABLE {}({},extra)", name, columns)});
    // substr(4) drops the leading "tbl," so tbl can be redeclared; "tbl,idx,stat" becomes
    // "idx,stat".
    cases.push_back({name, fmt::format("CREATE TABLE {}(tbl REFERENCES projects(id),{})", name, columns.substr(4))});
    cases.push_back({name, fmt::format("CREATE TABLE {}({}, FOREIGN KEY (tbl) REFERENCES projects(id), "
                                       "FOREIGN KEY (idx) REFERENCES tasks(id))",
                                       name, columns)});
    cases.push_back({name, fmt::format("CREATE TABLE {}(tbl TEXT NOT NULL,{})", name, columns.substr(4))});
  }
  // The same for the AUTOINCREMENT counters: an extra column, a foreign key, and a CHECK that
  // every positive counter breaks.
  cases.push_back({"sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq,extra)"});
  cases.push_back({"sqlite_sequence", "CREATE TABLE sqlite_sequence(name REFERENCES projects(id),seq)"});
  cases.push_back({"sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq CHECK (seq < 0))"});

  // Runs one catalogue edit against both kinds of candidate and compares the answer with
  // `expected`.
  auto check = [&](const std::string& what, const std::function<void(const fs::path&)>& change, const std::string& expected) {
    for (Candidate whose : {Candidate::own_copy, Candidate::users_file}) {
      SCOPED_TRACE(what + (whose == Candidate::own_copy ? ", a copy of the program's own" : ", the user's file"));
      TempDir dir;
      fs::path live = dir / "tolvane.db";
      fs::path candidate = dir / "backup.sqlite";
      make_app_database(live);
      run_sql(live, "VACUUM INTO '" + candidate.string() + "'");
      // ANALYZE on the candidate only, so its statistics table exists while the live file has
      // none.
      run_sql(candidate, "ANALYZE");
      change(candidate);
      Status result = validate(candidate, live, whose);
      EXPECT_EQ(result.ok() ? std::string() : result.error(), expected);
    }
  };
  for (const Declared& d : cases) {
    check(d.sql, [&](const fs::path& c) {
      // A table SQLite already made is declared anew, without its rows, so that only the
      // declaration differs (the checks of the rows come first); another is made under a
      // plain name first.
      const bool present = query_text(c, fmt::format("SELECT count(*) FROM sqlite_master WHERE name = '{}'", d.name)) != "0";
      // d.name + 7 skips "sqlite_", so "sqlite_stat2" becomes "plain_stat2".
      const std::string plain = std::string("plain_") + (d.name + 7);
      if (present) {
        // Emptying the rows keeps the row checks passing, so only the declaration can fail.
        run_sql(c, fmt::format("DELETE FROM {}", d.name));
      } else {
        run_sql(c, "CREATE TABLE " + plain + " (x)");
      }
      run_sql(c, fmt::format("PRAGMA writable_schema=ON; UPDATE sqlite_master SET name = '{0}', tbl_name = '{0}', "
                             "sql = '{1}' WHERE name = '{2}'", d.name, d.sql, present ? d.name : plain.c_str()));
    }, format);
  }
  // SQLite's names on other objects: a view in place of the statistics, an index on them.
  check("a view named sqlite_stat1", [](const fs::path& c) {
    // A view with sqlite_stat1's columns, renamed into its place through the catalogue.
    run_sql(c, "DROP TABLE sqlite_stat1; CREATE VIEW plain_v AS SELECT 'projects' AS tbl, NULL AS idx, '1' AS stat");
    run_sql(c, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET name = 'sqlite_stat1', tbl_name = 'sqlite_stat1', "
               "sql = replace(sql, 'plain_v', 'sqlite_stat1') WHERE name = 'plain_v'");
  }, format);
  check("an index on sqlite_stat1", [](const fs::path& c) {
    // A plain table with an index, both then moved onto the name sqlite_stat1, so the index hangs
    // on a statistics table.
    run_sql(c, "DROP TABLE sqlite_stat1; CREATE TABLE plain_s(tbl,idx,stat); CREATE INDEX stat_i ON plain_s(tbl)");
    run_sql(c, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET name = 'sqlite_stat1', tbl_name = 'sqlite_stat1', "
               "sql = 'CREATE TABLE sqlite_stat1(tbl,idx,stat)' WHERE name = 'plain_s';"
               "UPDATE sqlite_master SET tbl_name = 'sqlite_stat1', sql = replace(sql, 'plain_s', 'sqlite_stat1') "
               "WHERE name = 'stat_i'");
  }, format);
  // A trigger on them: SQLite itself refuses to read such a catalogue.
  check("a trigger on sqlite_stat1", [](const fs::path& c) {
    // The trigger row is inserted straight into the catalogue; no CREATE could attach it there.
    run_sql(c, "PRAGMA writable_schema=ON; INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES "
               "('trigger', 'stat_t', 'sqlite_stat1', 0, 'CREATE TRIGGER stat_t AFTER INSERT ON sqlite_stat1 BEGIN "
               "DELETE FROM tasks; END')");
  }, "The backup failed its integrity check.");
  // As SQLite makes them they stay free, whatever rows they hold.
  check("statistics with rows of their own", [](const fs::path& c) {
    // A statistics row with an arbitrary value: only the declaration is compared, never the rows.
    run_sql(c, "INSERT INTO sqlite_stat1 VALUES ('projects', NULL, '99999')");
  }, "");
}

TEST(Snapshot, CopiesEverythingCommittedIntoAnOwnerOnlyFile) {
  TempDir dir;
  fs::path source = dir / "tolvane.db";
  make_app_database(source);
  // Rows still in the write-ahead log, while another connection keeps it open.
  sqlite3* open_db = nullptr;
  // A raw connection that stays open, so its committed insert remains in the write-ahead log
  // during the copy.
  ASSERT_EQ(sqlite3_open(source.c_str(), &open_db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(open_db, "INSERT INTO projects (name) VALUES ('Beta')", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(fs::exists(dir / "tolvane.db-wal"));

  mode_t old_mask = ::umask(0);  // the mode must not depend on the umask
  Status copied = snapshot(source, dir / "copy.sqlite");
  ::umask(old_mask);
  // Closed only after the snapshot, so the copy had to read the row from the log.
  sqlite3_close(open_db);

  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(mode_of(dir / "copy.sqlite"), 0600u);
  // query_text joins result rows with commas.
  EXPECT_EQ(query_text(dir / "copy.sqlite", "SELECT name FROM projects ORDER BY id"), "Alpha,Beta");
  // The copy is in rollback-journal mode "delete", and no log file is left beside it.
  EXPECT_EQ(query_text(dir / "copy.sqlite", "PRAGMA journal_mode"), "delete");
  EXPECT_FALSE(fs::exists(dir / "copy.sqlite-wal"));
}

TEST(Snapshot, NeverReplacesWhatIsAtTheDestination) {
  TempDir dir;
  fs::path source = dir / "tolvane.db";
  make_app_database(source);
  // Three kinds of taken name: a regular file, a dangling symbolic link and a folder.
  write_file(dir / "taken.sqlite", "precious");
  fs::create_symlink(dir / "nowhere", dir / "dangling.sqlite");
  fs::create_directory(dir / "folder.sqlite");

  for (const char* name : {"taken.sqlite", "dangling.sqlite", "folder.sqlite"}) {
    SCOPED_TRACE(name);
    Status result = snapshot(source, dir / name);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Choose a new filename; existing files are never overwritten.");
  }
  EXPECT_EQ(read_file(dir / "taken.sqlite"), "precious");
  // The link was not followed: nothing was created at its target.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(Snapshot, TakesAnyNameTheFolderTakes) {
  TempDir dir;
  make_app_database(dir / "tolvane.db");
  // A name of 255 bytes passes only if nothing adds to it inside the chosen folder, since one more
  // byte would exceed the limit.
  const std::string longest(255, 'b');  // the longest name a Linux file system allows
  Status copied = snapshot(dir / "tolvane.db", dir / "chosen" / longest);
  // The destination folder is not created on demand.
  EXPECT_FALSE(copied.ok());  // no such folder yet
  fs::create_directory(dir / "chosen");
  copied = snapshot(dir / "tolvane.db", dir / "chosen" / longest);
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(query_text(dir / "chosen" / longest, "SELECT name FROM projects"), "Alpha");
}

TEST(Snapshot, AFailedCopyLeavesNoFile) {
  TempDir dir;
  // 8192 bytes of 'x' are not a database, so VACUUM INTO fails before any copy exists.
  write_file(dir / "tolvane.db", std::string(8192, 'x'));
  Status not_a_database = snapshot(dir / "tolvane.db", dir / "copy.sqlite");
  ASSERT_FALSE(not_a_database.ok());
  EXPECT_EQ(not_a_database.error(), "Backup failed: file is not a database");
  EXPECT_FALSE(fs::exists(dir / "copy.sqlite"));

  make_app_database(dir / "good.db");
  Status no_folder = snapshot(dir / "good.db", dir / "missing" / "copy.sqlite");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "Backup failed: No such file or directory (os error 2)");
  // Nor a temporary one beside it.
  std::vector<std::string> names;
  // Only the two sources remain, so no work file was left beside either source.
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"good.db", "tolvane.db"}));
}

// A backup to another disk is copied there once SQLite has written it. Some file systems
// (FUSE, network mounts) and older kernels across file systems answer 0 from
// copy_file_range for a file that is not empty, or claim bytes they never wrote: the backup
// is whole all the same, or it fails and nothing is left in the chosen folder.
TEST(Snapshot, ABackupToAnotherDiskIsWholeWhateverItsFileSystemAnswers) {
  TempDir dir;
  testing::OtherDiskDir other;
  // OtherDiskDir yields an empty path when no folder on another file system could be made.
  ASSERT_FALSE(other.path().empty()) << "no folder could be made on another file system";
  make_app_database(dir / "tolvane.db");
  struct Case {
    const char* name;
    platform::CopyRange copy_range;
    bool whole;
  } cases[] = {
      {"0 before the end", [](int, off_t*, int, off_t*, std::size_t, unsigned) -> ssize_t { return 0; }, true},
      {"bytes it never wrote",
       [](int from, off_t* offset, int, off_t*, std::size_t length, unsigned) -> ssize_t {
         struct stat st {};
         // Answers 0 at or past the end of the source, as a real end of file would.
         if (::fstat(from, &st) != 0 || *offset >= st.st_size) return 0;
         // Claims as many bytes as remain, up to `length`, and advances the offset without
         // writing. For a 20480-byte file at offset 16384 with length 65536, n is 4096.
         const off_t n = std::min<off_t>(static_cast<off_t>(length), st.st_size - *offset);
         *offset += n;
         return n;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path chosen = other / c.name;
    fs::create_directory(chosen);
    // Installed only around the snapshot and reset before any ASSERT, so a failing case cannot
    // leave the hook in place for later tests.
    platform::use_copy_range(c.copy_range);
    Status copied = snapshot(dir / "tolvane.db", chosen / "backup.sqlite");
    platform::use_copy_range(nullptr);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(chosen)) names.push_back(entry.path().filename().string());
    if (c.whole) {
      ASSERT_TRUE(copied.ok()) << copied.error();
      EXPECT_EQ(names, std::vector<std::string>{"backup.sqlite"});
      EXPECT_EQ(query_text(chosen / "backup.sqlite", "PRAGMA integrity_check"), "ok");
      EXPECT_EQ(query_text(chosen / "backup.sqlite", "SELECT name FROM projects"), "Alpha");
    } else {
      ASSERT_FALSE(copied.ok());
      // The false claim is detected after the copy and reported; nothing is left in the chosen
      // folder.
      EXPECT_TRUE(copied.error().starts_with("Backup failed: The copy holds 0 bytes where ")) << copied.error();
      EXPECT_EQ(names, std::vector<std::string>{});
    }
  }
}

TEST(Connect, OpensOnlyExistingFilesAndReachesThemThroughLinkedFolders) {
  TempDir dir;
  fs::create_directory(dir / "real");
  make_app_database(dir / "real" / "tolvane.db");
  fs::create_directory_symlink(dir / "real", dir / "linked");

  // Neither a read-only nor a read-write connect creates the absent file.
  auto missing = connect(dir / "real" / "absent.db", true);
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(fs::exists(dir / "real" / "absent.db"));
  auto rw_missing = connect(dir / "real" / "absent.db", false);
  ASSERT_FALSE(rw_missing.ok());
  EXPECT_FALSE(fs::exists(dir / "real" / "absent.db"));

  // Opens through a linked folder, since folders are resolved before the open.
  auto linked = connect(dir / "linked" / "tolvane.db", true);
  ASSERT_TRUE(linked.ok()) << linked.error();
  auto version = highest_migration(*linked);
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(*version, 10);

  // A snapshot through the linked folder lands in the real folder it points to.
  Status copied = snapshot(dir / "linked" / "tolvane.db", dir / "linked" / "copy.sqlite");
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_TRUE(fs::exists(dir / "real" / "copy.sqlite"));
}

TEST(HighestMigration, CountsAMissingOrEmptyHistoryAsZero) {
  struct Case {
    const char* name;
    const char* sql;
    std::int64_t expected;
  } cases[] = {
      {"ten applied", "", 10},
      {"gaps and order do not matter", "DELETE FROM migration_history WHERE version IN (2, 10)", 9},
      {"no rows", "DELETE FROM migration_history", 0},
      {"no table", "DROP TABLE migration_history", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_app_database(dir / "tolvane.db");
    // The first case passes empty SQL, leaving the database as made.
    run_sql(dir / "tolvane.db", c.sql);
    auto db = connect(dir / "tolvane.db", true);
    ASSERT_TRUE(db.ok());
    auto version = highest_migration(*db);
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(*version, c.expected);
  }
}

}  // namespace
}  // namespace tolvane::data

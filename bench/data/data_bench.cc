// Figures for the whole-file operations on a database of realistic size: the JSON export,
// a backup and the restore checks, each against the sqlite3 command doing the same work
// (its JSON output, VACUUM INTO, PRAGMA quick_check) on the same file in the same run.
// The restore checks are timed for a user's file (read-only) and for a copy of the
// program's own (read-write, CHECK constraints included), and the whole staging of a restore.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <string>

#include "data/backup.h"
#include "data/database_file.h"
#include "data/export.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", error ? error : "sqlite error");
    std::exit(1);
  }
}

// Twelve tables; `projects`, `tasks`, `activity_log` and `time_log` hold most rows.
void make_database(const fs::path& path, int rows) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  exec(db, "PRAGMA journal_mode=WAL; BEGIN;");
  for (const char* table : {"projects", "tasks", "milestones", "activity_log", "time_log", "briefings", "weekly_briefs",
                            "project_reviews", "project_decisions", "project_session_state", "task_deferrals",
                            "proposal_deferrals"}) {
    // Constrained as the app's tables are: NOT NULL and CHECK constraints on most rows.
    exec(db, fmt::format("CREATE TABLE {} (id INTEGER PRIMARY KEY, title TEXT NOT NULL, body TEXT,"
                         " minutes INTEGER CHECK (minutes IS NULL OR minutes >= 0),"
                         " ratio REAL CHECK (ratio >= 0), created_at TEXT DEFAULT CURRENT_TIMESTAMP)", table));
    bool large = std::string_view(table) == "projects" || std::string_view(table) == "tasks" ||
                 std::string_view(table) == "activity_log" || std::string_view(table) == "time_log";
    exec(db, fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {})"
                         " INSERT INTO {} (title, body, minutes, ratio) SELECT 'Row ' || i || ' of {}',"
                         " 'Notes with \"quotes\", a tab\there and a line' || char(10) || 'break: ' || hex(randomblob(40)),"
                         " i * 7, i / 3.0 FROM n",
                         large ? rows : rows / 50, table, table));
  }
  exec(db, "CREATE TABLE migration_history (version INTEGER PRIMARY KEY, description TEXT NOT NULL, installed_on TEXT"
           " NOT NULL DEFAULT CURRENT_TIMESTAMP, success INTEGER NOT NULL, checksum BLOB NOT NULL, execution_time INTEGER"
           " NOT NULL);"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) INSERT INTO migration_history"
           " (version, description, success, checksum, execution_time) SELECT i, 'migration', 1, randomblob(48), 1 FROM n;");
  exec(db, "COMMIT;");
  sqlite3_close(db);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class F>
double best_of(int runs, F&& work) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work(i);
    best = std::min(best, seconds_since(start));
  }
  return best;
}

void run_shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Also the shared BENCH line of the figure, named `work`; these have no target.
void report(const char* what, double ours, double baseline, const char* tool, const char* work) {
  std::printf("%-22s %8.1f ms   %-34s %8.1f ms   ratio %.2f\n", what, ours * 1000, tool, baseline * 1000, ours / baseline);
  std::printf("BENCH data %s ratio=%.2f target=none baseline=%s\n", work, ours / baseline, tool);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100'000;
  fs::path dir = fs::temp_directory_path() / fmt::format("tolvane-bench-{}", ::getpid());
  fs::create_directories(dir);
  fs::path db = dir / "tolvane.db";
  make_database(db, rows);
  std::printf("database: %d rows in each of four tables, %.1f MB\n", rows, fs::file_size(db) / 1e6);
  const int runs = 5;

  double ours = best_of(runs, [&](int i) {
    auto done = tolvane::data::export_database(db, dir / fmt::format("export-{}.json", i));
    if (!done) std::printf("export failed: %s\n", done.error().c_str()), std::exit(1);
  });
  std::string tables;
  for (auto table : tolvane::data::EXPORT_TABLES) tables += fmt::format(" 'SELECT * FROM {}'", table);
  double baseline = best_of(runs, [&](int i) {
    run_shell(fmt::format("sqlite3 -json '{}' {} > '{}'", db.string(), tables, (dir / fmt::format("cli-{}.json", i)).string()));
  });
  report("export_data", ours, baseline, "sqlite3 -json (12 SELECTs)", "export");
  std::printf("%-22s %8.1f MB   %-34s %8.1f MB\n", "  document size", fs::file_size(dir / "export-0.json") / 1e6,
              "", fs::file_size(dir / "cli-0.json") / 1e6);

  ours = best_of(runs, [&](int i) {
    auto done = tolvane::data::snapshot(db, dir / fmt::format("backup-{}.sqlite", i));
    if (!done) std::printf("backup failed: %s\n", done.error().c_str()), std::exit(1);
  });
  baseline = best_of(runs, [&](int i) {
    run_shell(fmt::format("sqlite3 '{}' \"VACUUM INTO '{}'\" && sync -d '{}'", db.string(),
                          (dir / fmt::format("cli-backup-{}.sqlite", i)).string(),
                          (dir / fmt::format("cli-backup-{}.sqlite", i)).string()));
  });
  report("backup_data", ours, baseline, "sqlite3 VACUUM INTO + sync", "backup");

  ours = best_of(runs, [&](int) {
    auto done = tolvane::data::validate(dir / "backup-0.sqlite", db);
    if (!done) std::printf("validate failed: %s\n", done.error().c_str()), std::exit(1);
  });
  baseline = best_of(runs, [&](int) {
    run_shell(fmt::format("sqlite3 '{}' 'PRAGMA quick_check; PRAGMA foreign_key_check;' > /dev/null",
                          (dir / "backup-0.sqlite").string()));
  });
  report("restore checks", ours, baseline, "sqlite3 quick_check + fk check", "restore-checks");

  // The staging copy and the pending restore are the program's own: checked on a writable
  // connection, where the quick check tests the CHECK constraints too (as the sqlite3
  // command's read-write connection does).
  ours = best_of(runs, [&](int) {
    auto done = tolvane::data::validate(dir / "backup-0.sqlite", db, tolvane::data::Candidate::own_copy);
    if (!done) std::printf("validate failed: %s\n", done.error().c_str()), std::exit(1);
  });
  report("  of an own copy", ours, baseline, "sqlite3 quick_check + fk check", "restore-checks-own-copy");

  // Staging a restore: the chosen file copied into the configuration folder (SQLite never
  // opens the user's own file), checked, compacted into the staging copy, checked again.
  ours = best_of(runs, [&](int) {
    auto done = tolvane::data::stage_restore_file(dir, dir / "backup-0.sqlite");
    if (!done) std::printf("stage_restore failed: %s\n", done.error().c_str()), std::exit(1);
  });
  baseline = best_of(runs, [&](int i) {
    const std::string copy = (dir / fmt::format("cli-copy-{}.sqlite", i)).string();
    const std::string staged = (dir / fmt::format("cli-staged-{}.sqlite", i)).string();
    run_shell(fmt::format("cp '{0}' '{1}' && sqlite3 '{1}' 'PRAGMA quick_check; PRAGMA foreign_key_check;' > /dev/null"
                          " && sqlite3 '{1}' \"VACUUM INTO '{2}'\" && sqlite3 '{2}' 'PRAGMA quick_check;"
                          " PRAGMA foreign_key_check;' > /dev/null && sync -d '{2}' && rm '{1}'",
                          (dir / "backup-0.sqlite").string(), copy, staged));
  });
  report("stage_restore", ours, baseline, "cp, checks, VACUUM INTO, checks", "stage-restore");

  fs::remove_all(dir);
  return 0;
}

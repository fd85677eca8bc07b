/*
 * Builds and inspects small SQLite databases for tests through the sqlite3 C API. run_sql and
 * query_text each open their own connection per call and close it before returning, and every
 * other helper is built from them. make_app_database lays down the schema and rows first;
 * add_checked_type_column then extends `projects`, and the two insert helpers write rows that the
 * normal constraints would refuse, so they expect a database already made by the earlier helpers.
 */
#include "tests/support/database_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tolvane::testing {

// ASSERT_EQ failures return from this helper only, not from the calling test. The error text is
// copied before sqlite3_free and the connection is closed before the last assertion, so a failing
// statement leaves no open handle.
void run_sql(const std::filesystem::path& path, std::string_view sql) {
  // sqlite3_open creates a missing file but not missing folders, so they are made first.
  std::filesystem::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
  std::string text(sql);
  char* error = nullptr;
  // sqlite3_exec runs the statements in order and stops at the first that fails; those before it
  // stay applied.
  int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
}

std::string query_text(const std::filesystem::path& path, std::string_view query) {
  sqlite3* db = nullptr;
  std::string out;
  // Read-only and without the create flag, so a missing file fails here instead of being created,
  // and the result is the empty string.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
  } else {
    bool first = true;
    // The loop ends on the first step that is not a row, an error included, without reporting a
    // failure.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!first) out += ',';
      first = false;
      // A NULL value shows as the word NULL, so rows 1, NULL and 3 give "1,NULL,3".
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      out += text ? text : "NULL";
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

void make_app_database(const std::filesystem::path& path, int migrations, std::string_view project) {
  std::string sql =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE projects (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);"
      "CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE, title TEXT NOT NULL);"
      "CREATE INDEX idx_tasks_project ON tasks(project_id);"
      "CREATE TABLE migration_history (version INTEGER PRIMARY KEY, description TEXT NOT NULL,"
      " installed_on TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, success INTEGER NOT NULL,"
      " checksum BLOB NOT NULL, execution_time INTEGER NOT NULL);";
  // Checksums are four bytes from the version's last digit, doubled, then ABCDEF: version 3 gives
  // X'33ABCDEF' and version 10 gives X'00ABCDEF'.
  for (int version = 1; version <= migrations; ++version) {
    sql += "INSERT INTO migration_history (version, description, success, checksum, execution_time) VALUES (" +
           std::to_string(version) + ", 'migration " + std::to_string(version) + "', 1, X'" +
           std::string(2, static_cast<char>('0' + version % 10)) + "ABCDEF', 3);";
  }
  // `project` is pasted into the SQL literal as it is, so it must not contain a single quote.
  sql += "INSERT INTO projects (name) VALUES ('" + std::string(project) + "');";
  run_sql(path, sql);
}

void add_checked_type_column(const std::filesystem::path& path) {
  run_sql(path, "ALTER TABLE projects ADD COLUMN type TEXT NOT NULL DEFAULT 'code'"
                " CHECK (type IN ('code', 'content'))");
}

void insert_unchecked_type(const std::filesystem::path& path) {
  run_sql(path, "PRAGMA ignore_check_constraints=ON; INSERT INTO projects (name, type) VALUES ('Evil', 'evil-type')");
}

void insert_untitled_task(const std::filesystem::path& path) {
  // The stored CREATE TABLE text is read back so it can be edited and then restored exactly.
  const std::string schema = query_text(path, "SELECT sql FROM sqlite_master WHERE name = 'tasks'");
  std::string loose = schema;
  // The replacement keeps the 19-character length, so only the NOT NULL words change in the stored
  // schema text.
  loose.replace(loose.find("title TEXT NOT NULL"), 19, "title TEXT         ");
  auto set_schema = [&](const std::string& sql) {
    std::string quoted;
    // Single quotes are doubled so the schema text survives as a SQL string literal.
    for (char c : sql) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    // Each run_sql call opens a fresh connection, so the next statement reads the rewritten
    // schema.
    run_sql(path, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = '" + quoted + "' WHERE name = 'tasks'");
  };
  set_schema(loose);
  run_sql(path, "INSERT INTO tasks (project_id, title) VALUES (1, NULL)");
  // The original schema goes back after the insert, leaving a NULL title in a column that again
  // says NOT NULL.
  set_schema(schema);
}

}  // namespace tolvane::testing

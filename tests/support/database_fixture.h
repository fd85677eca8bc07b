// Small real SQLite files for the tests of the database-file safety code.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane::testing {

// Runs `sql` (one or more statements) on the database at `path`, creating it and its
// folders when missing.
// Foreign keys are off on this connection, so tests can write broken relationships.
void run_sql(const std::filesystem::path& path, std::string_view sql);

// The first column of every row of `query` as text, rows joined with ",".
std::string query_text(const std::filesystem::path& path, std::string_view query);

// A database shaped like the app's: WAL journal, `projects` and `tasks` joined by a
// foreign key, an index, and a migration history of `migrations` applied versions
// (1..migrations) with fixed checksums. Holds one project named `project`.
void make_app_database(const std::filesystem::path& path, int migrations = 10,
                       std::string_view project = "Alpha");

}  // namespace tolvane::testing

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

// Gives `projects` a `type` column whose CHECK constraint allows only 'code' and 'content',
// as the app's own schema constrains it.
void add_checked_type_column(const std::filesystem::path& path);

// Stores a project of type 'evil-type' past that constraint, as another tool could write it.
void insert_unchecked_type(const std::filesystem::path& path);

// Stores a task without a title in the NOT NULL `title` column, past SQLite's own refusal,
// as a damaged or foreign file could hold it.
void insert_untitled_task(const std::filesystem::path& path);

}  // namespace tolvane::testing

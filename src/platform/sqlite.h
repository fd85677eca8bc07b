// A thin RAII layer over SQLite for the core's own connections and the page's SQL
// command set. Failures carry SQLite's own error text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/result.h"

namespace tolvane::platform {

// One bound or fetched value.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

struct OpenOptions {
  bool read_only = false;
  bool create = false;                 // create a missing file
  int busy_timeout_ms = 10'000;
};

class Statement;

class Database {
 public:
  // Opens `path` with extension loading and the FTS3 tokenizer hook off, defensive mode,
  // foreign keys on and trusted_schema OFF.
  static Result<Database> open(const std::filesystem::path& path, const OpenOptions& options);

  Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Database& operator=(Database&& other) noexcept;
  ~Database();

  // Runs one or more statements with no parameters and no result rows.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // Closes now, reporting a failure (the destructor closes silently).
  Status close();

  sqlite3* handle() const { return db_; }
  std::string last_error() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Binds by 1-based position.
  Status bind(int index, const SqlValue& value);
  // Advances: true with a row, false when done.
  Result<bool> step();
  Status reset();

  int column_count() const;
  std::string column_name(int i) const;
  SqlValue column(int i) const;
  std::int64_t column_int(int i) const;
  std::string column_text(int i) const;
  int parameter_index(const char* name) const;
  int parameter_count() const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Database;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace tolvane::platform

// The page's SQL command set: one connection to "sqlite:tolvane.db" in the configuration
// folder, migrated when loaded. Values bind as $1..$n; SQLite's own error text passes
// through unchanged. Nothing the page sends can reach another file: ATTACH, DETACH and
// VACUUM are refused, extensions cannot load, and the schema is not trusted.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "lib/result.h"
#include "platform/sqlite.h"

namespace tolvane::platform {

inline constexpr std::string_view kDatabaseUrl = "sqlite:tolvane.db";

class SqlSet {
 public:
  explicit SqlSet(std::filesystem::path database_file) : file_(std::move(database_file)) {}

  // {db} -> db. Opens (creating the file in WAL mode) and applies pending migrations; a
  // failed open is not remembered, so the next load tries again.
  Result<nlohmann::ordered_json> load(const nlohmann::ordered_json& args);
  // {db, query, values} -> [ {column: value, ...}, ... ]
  Result<nlohmann::ordered_json> select(const nlohmann::ordered_json& args);
  // {db, query, values} -> {rows_affected, last_insert_id}
  Result<nlohmann::ordered_json> execute(const nlohmann::ordered_json& args);
  // {db?} -> true. Closes the connection; the next load opens it again.
  Result<nlohmann::ordered_json> close(const nlohmann::ordered_json& args);

 private:
  Result<Statement> prepare(const nlohmann::ordered_json& args);

  std::filesystem::path file_;
  std::mutex mutex_;
  std::optional<Database> db_;
};

}  // namespace tolvane::platform

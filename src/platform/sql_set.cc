#include "platform/sql_set.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "platform/migrations.h"

namespace tolvane::platform {

namespace {

using Json = nlohmann::ordered_json;

// Refuses what could reach a file other than the database itself.
int authorize(void*, int action, const char* arg1, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      if (arg1 && (sqlite3_stricmp(arg1, "temp_store_directory") == 0 ||
                   sqlite3_stricmp(arg1, "data_store_directory") == 0)) {
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

// Skips white space and comments; returns the rest of the text.
std::string_view skip_blank(std::string_view sql) {
  while (!sql.empty()) {
    if (std::isspace(static_cast<unsigned char>(sql.front()))) {
      sql.remove_prefix(1);
    } else if (sql.starts_with("--")) {
      auto end = sql.find('\n');
      sql = end == std::string_view::npos ? std::string_view() : sql.substr(end + 1);
    } else if (sql.starts_with("/*")) {
      auto end = sql.find("*/", 2);
      sql = end == std::string_view::npos ? std::string_view() : sql.substr(end + 2);
    } else {
      break;
    }
  }
  return sql;
}

// VACUUM has no authorizer action of its own, and VACUUM INTO writes a new file.
bool is_vacuum(std::string_view sql) {
  sql = skip_blank(sql);
  constexpr std::string_view kWord = "vacuum";
  if (sql.size() < kWord.size()) return false;
  for (std::size_t i = 0; i < kWord.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(sql[i])) != kWord[i]) return false;
  }
  return sql.size() == kWord.size() || !(std::isalnum(static_cast<unsigned char>(sql[kWord.size()])) || sql[kWord.size()] == '_');
}

Status check_db(const Json& args) {
  if (!args.is_object() || !args.contains("db") || !args["db"].is_string()) {
    return fail("The database URL is missing.");
  }
  const std::string& url = args["db"].get_ref<const std::string&>();
  if (url != kDatabaseUrl) return fail(fmt::format("The database {} is not available; use {}.", url, kDatabaseUrl));
  return {};
}

SqlValue to_sql(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return nullptr;
    case Json::value_t::boolean:
      return static_cast<std::int64_t>(value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return static_cast<double>(u);
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return value.get<std::string>();
    default:
      return value.dump();  // arrays and objects are stored as their JSON text
  }
}

Json to_json(const SqlValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;  // the text is stored as given; nlohmann keeps the bytes
        } else {
          return v;
        }
      },
      value);
}

// The index into `values` that a parameter named "$3" or "?3" stands for, or -1.
int parameter_value_index(const char* name, int position) {
  if (!name) return position - 1;  // a bare "?"
  if (name[0] != '$' && name[0] != '?') return -1;
  int number = 0;
  const char* end = name + std::strlen(name);
  auto [ptr, ec] = std::from_chars(name + 1, end, number);
  if (ec != std::errc() || ptr != end || number < 1) return -1;
  return number - 1;
}

}  // namespace

Result<Json> SqlSet::load(const Json& args) {
  TOLVANE_TRY(check_db(args));
  std::lock_guard lock(mutex_);
  if (db_) return Json(std::string(kDatabaseUrl));
  auto db = Database::open(file_, {.read_only = false, .create = true});
  if (!db) return std::move(db).take_error();
  {
    auto mode = db->prepare("PRAGMA journal_mode=WAL");
    if (!mode) return std::move(mode).take_error();
    if (auto step = mode->step(); !step) return std::move(step).take_error();
  }
  if (Status migrated = apply_migrations(*db); !migrated) return std::move(migrated).take_error();
  sqlite3_set_authorizer(db->handle(), authorize, nullptr);
  db_ = std::move(*db);
  return Json(std::string(kDatabaseUrl));
}

Result<Statement> SqlSet::prepare(const Json& args) {
  TOLVANE_TRY(check_db(args));
  if (!db_) return fail(fmt::format("The database {} is not loaded.", kDatabaseUrl));
  if (!args.contains("query") || !args["query"].is_string()) return fail("The SQL statement is missing.");
  const std::string& query = args["query"].get_ref<const std::string&>();
  if (is_vacuum(query)) return fail("not authorized");

  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_->handle(), query.c_str(), static_cast<int>(query.size()), &raw, &tail) != SQLITE_OK) {
    return fail(db_->last_error());
  }
  if (!raw) return fail("The SQL statement is empty.");
  sqlite3_finalize(raw);
  if (!skip_blank(std::string_view(tail, query.c_str() + query.size() - tail)).empty()) {
    return fail("Only one SQL statement can run at a time.");
  }
  auto stmt = db_->prepare(query);
  if (!stmt) return std::move(stmt).take_error();

  static const Json no_values = Json::array();
  const Json& values = args.contains("values") && args["values"].is_array() ? args["values"] : no_values;
  const int count = stmt->parameter_count();
  for (int position = 1; position <= count; ++position) {
    int index = parameter_value_index(sqlite3_bind_parameter_name(stmt->handle(), position), position);
    if (index < 0) return fail("Parameters must be written $1, $2, … in this statement.");
    if (static_cast<std::size_t>(index) >= values.size()) {
      return fail(fmt::format("The statement uses ${} but only {} values were given.", index + 1, values.size()));
    }
    TOLVANE_TRY(stmt->bind(position, to_sql(values[static_cast<std::size_t>(index)])));
  }
  return stmt;
}

Result<Json> SqlSet::select(const Json& args) {
  std::lock_guard lock(mutex_);
  auto stmt = prepare(args);
  if (!stmt) return std::move(stmt).take_error();
  Json rows = Json::array();
  const int columns = stmt->column_count();
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) names.push_back(stmt->column_name(i));
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    Json object = Json::object();
    for (int i = 0; i < columns; ++i) object[names[static_cast<std::size_t>(i)]] = to_json(stmt->column(i));
    rows.push_back(std::move(object));
  }
  return rows;
}

Result<Json> SqlSet::execute(const Json& args) {
  std::lock_guard lock(mutex_);
  auto stmt = prepare(args);
  if (!stmt) return std::move(stmt).take_error();
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
  }
  return Json{{"rows_affected", sqlite3_changes64(db_->handle())},
              {"last_insert_id", sqlite3_last_insert_rowid(db_->handle())}};
}

Result<Json> SqlSet::close(const Json&) {
  std::lock_guard lock(mutex_);
  if (db_) {
    TOLVANE_TRY(db_->close());
    db_.reset();
  }
  return Json(true);
}

}  // namespace tolvane::platform

#include "platform/sql_set.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "platform/json_writer.h"
#include "platform/migrations.h"
#include "platform/row_json.h"
#include "lib/prewritten_json.h"
#include "lib/reply_limit.h"

namespace tolvane::platform {

namespace {

using Json = nlohmann::ordered_json;

// Refuses what could reach a file other than the database itself, native code, or the
// schema's own storage.
int authorize_page(int action, const char* arg1, const char* arg2) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      if (arg1 && (sqlite3_stricmp(arg1, "temp_store_directory") == 0 ||
                   sqlite3_stricmp(arg1, "data_store_directory") == 0 ||
                   sqlite3_stricmp(arg1, "writable_schema") == 0 ||
                   // Limits of the whole process: one too low and every statement of every
                   // connection answers "out of memory" until the program restarts.
                   sqlite3_stricmp(arg1, "soft_heap_limit") == 0 ||
                   sqlite3_stricmp(arg1, "hard_heap_limit") == 0)) {
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      // Even with the two-argument form switched off, one argument reveals a library address.
      if (arg2 && sqlite3_stricmp(arg2, "fts3_tokenizer") == 0) return SQLITE_DENY;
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

constexpr std::string_view kShuttingDown = "Tolvane is shutting down.";
// How many virtual-machine steps pass between two looks at the clock. SQLite looks only at
// the bottom of a loop, so a loop whose every turn builds a large value must be looked at
// every turn or two; each look costs tens of nanoseconds, about one percent of a query.
constexpr int kProgressSteps = 16;
// The last insert id a batch sets before each statement: a row id nothing inserts.
constexpr sqlite3_int64 kNoNewRow = INT64_MIN;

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

int SqlSet::authorize(void* self, int action, const char* arg1, const char* arg2, const char*, const char*) {
  auto* set = static_cast<SqlSet*>(self);
  if ((action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT) && set->in_batch_) return SQLITE_DENY;
  const int verdict = authorize_page(action, arg1, arg2);
  if (verdict != SQLITE_OK || !set->preparing_page_) return verdict;
  // The page's own statement (not the batch's BEGIN and COMMIT, nor what SQLite prepares for
  // itself while one runs).
  if (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT) {
    set->refusal_ = std::string(kNoTransactions);
    return SQLITE_DENY;
  }
  if (action == SQLITE_PRAGMA) {
    const std::string name = arg1 ? arg1 : "";
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto& allowed = arg2 ? set->pragmas_with_argument_ : set->pragmas_read_;
    if (allowed.contains(lower)) return SQLITE_OK;
    set->refusal_ = set->pragmas_read_.contains(lower) ? fmt::format(fmt::runtime(kPragmaOnlyRead), name)
                                                       : fmt::format(fmt::runtime(kPragmaUnavailable), name);
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

void SqlSet::learn_pragmas(sqlite3* db) {
  pragmas_read_.clear();
  pragmas_with_argument_.clear();
  sqlite3_stmt* list = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_pragma_list", -1, &list, nullptr) != SQLITE_OK) return;
  // SQLite offers a pragma as a table (pragma_NAME) only where it answers with rows and has
  // no side effects, and gives that table an "arg" column only where the pragma's argument
  // names what to read (a table, an index, a schema) rather than sets a value.
  auto prepares = [db](const std::string& sql) {
    sqlite3_stmt* probe = nullptr;
    const bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    return ok;
  };
  while (sqlite3_step(list) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
    char* quoted = sqlite3_mprintf("\"pragma_%w\"", name.c_str());
    if (!quoted) break;
    const std::string table = quoted;
    sqlite3_free(quoted);
    if (prepares("SELECT * FROM " + table)) pragmas_read_.insert(name);
    if (prepares("SELECT arg FROM " + table)) pragmas_with_argument_.insert(name);
  }
  sqlite3_finalize(list);
}

Result<Json> SqlSet::load(const Json& args) {
  TOLVANE_TRY(check_db(args));
  std::lock_guard lock(mutex_);
  if (stopping_) return fail(std::string(kShuttingDown));
  if (db_) return Json(std::string(kDatabaseUrl));
  auto db = Database::open(file_, {.read_only = false, .create = true});
  if (!db) return std::move(db).take_error();
  // Shutting down stops the migrations too (each is rolled back as a whole).
  sqlite3_progress_handler(db->handle(), kProgressSteps, &SqlSet::on_progress, this);
  {
    auto mode = db->prepare("PRAGMA journal_mode=WAL");
    if (!mode) return std::move(mode).take_error();
    if (auto step = mode->step(); !step) return std::move(step).take_error();
  }
  if (Status migrated = apply_migrations(*db); !migrated) return std::move(migrated).take_error();
  learn_pragmas(db->handle());
  sqlite3_set_authorizer(db->handle(), &SqlSet::authorize, this);
  sqlite3_limit(db->handle(), SQLITE_LIMIT_LENGTH, static_cast<int>(kValueLimit));
  auto checked = CheckedFunctions::install(db->handle(), static_cast<int>(kValueLimit));
  if (!checked) return std::move(checked).take_error();
  std::lock_guard handle(handle_mutex_);
  checked_ = std::move(*checked);
  db_ = std::move(*db);
  return Json(std::string(kDatabaseUrl));
}

int SqlSet::on_progress(void* self) {
  auto* set = static_cast<SqlSet*>(self);
  if (set->stopping_.load(std::memory_order_relaxed)) return 1;
  if (set->deadline_ && std::chrono::steady_clock::now() > *set->deadline_) {
    set->timed_out_ = true;
    return 1;
  }
  return 0;
}

template <class OnRow>
Status SqlSet::run_limited(Statement& stmt, OnRow&& row) {
  deadline_ = std::chrono::steady_clock::now() + statement_limit_;
  timed_out_ = false;
  // However the statement ends (a row's writing may run out of memory), the deadline must
  // not outlive it: the progress handler would stop the next statement that is not the page's.
  struct ClearDeadline {
    std::optional<std::chrono::steady_clock::time_point>& deadline;
    ~ClearDeadline() { deadline.reset(); }
  } clear{deadline_};
  Status outcome;
  auto ran_too_long = [this] {
    return fail(fmt::format("The query ran longer than {} seconds and was stopped.", statement_limit_.count()));
  };
  // Inside one function call, where the progress handler never runs, SQLite's allocator
  // holds the statement to its memory and its time.
  budget_.memory_limit = kMemoryLimit;
  budget_.deadline = *deadline_;
  StatementBudgetScope budget(budget_);
  auto over_budget = [&]() -> std::optional<Error> {
    if (budget_.over_time) return ran_too_long();
    if (budget_.over_memory) return fail(std::string(kMemoryTooLarge));
    return std::nullopt;
  };
  while (true) {
    auto stepped = stmt.step();
    if (!stepped) {
      const bool interrupted = (sqlite3_errcode(db_->handle()) & 0xff) == SQLITE_INTERRUPT;
      if (auto over = over_budget()) {
        outcome = std::move(*over);
      } else if (interrupted && timed_out_) {
        outcome = ran_too_long();
      } else if (interrupted && stopping_) {
        outcome = fail(std::string(kShuttingDown));
      } else {
        outcome = page_error(std::move(stepped).take_error());
      }
      break;
    }
    if (!*stepped) break;
    // Writing the rows into the reply counts against the same limit as stepping.
    if (outcome = row(); !outcome) break;
    // A value SQLite could not make while the row was written reads as empty: the row is
    // not served.
    if (auto over = over_budget()) {
      outcome = std::move(*over);
      break;
    }
    if (std::chrono::steady_clock::now() > *deadline_) {
      outcome = ran_too_long();
      break;
    }
  }
  return outcome;
}

Error SqlSet::page_error(Error error) const {
  const int code = sqlite3_errcode(db_->handle()) & 0xff;
  if (code == SQLITE_TOOBIG) return fail(std::string(kValueTooLarge));
  if (code == SQLITE_AUTH && !refusal_.empty()) return fail(refusal_);
  return error;
}

void SqlSet::interrupt() {
  stopping_ = true;
  std::lock_guard handle(handle_mutex_);
  if (db_) sqlite3_interrupt(db_->handle());
}

Result<Statement> SqlSet::prepare(const Json& args) {
  TOLVANE_TRY(check_db(args));
  if (stopping_) return fail(std::string(kShuttingDown));
  if (!db_) return fail(fmt::format("The database {} is not loaded.", kDatabaseUrl));
  if (!args.contains("query") || !args["query"].is_string()) return fail("The SQL statement is missing.");
  const std::string& query = args["query"].get_ref<const std::string&>();
  if (is_vacuum(query)) return fail("not authorized");

  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  refusal_.clear();
  preparing_page_ = true;
  const int prepared = sqlite3_prepare_v2(db_->handle(), query.c_str(), static_cast<int>(query.size()), &raw, &tail);
  preparing_page_ = false;
  if (prepared != SQLITE_OK) return page_error(fail(db_->last_error()));
  if (!raw) return fail("The SQL statement is empty.");
  sqlite3_finalize(raw);
  if (!skip_blank(std::string_view(tail, query.c_str() + query.size() - tail)).empty()) {
    return fail("Only one SQL statement can run at a time.");
  }
  preparing_page_ = true;
  auto stmt = db_->prepare(query);
  preparing_page_ = false;
  if (!stmt) return page_error(std::move(stmt).take_error());

  static const Json no_values = Json::array();
  const Json& values = args.contains("values") && args["values"].is_array() ? args["values"] : no_values;
  const int count = stmt->parameter_count();
  for (int position = 1; position <= count; ++position) {
    int index = parameter_value_index(sqlite3_bind_parameter_name(stmt->handle(), position), position);
    if (index < 0) return fail("Parameters must be written $1, $2, … in this statement.");
    if (static_cast<std::size_t>(index) >= values.size()) {
      return fail(fmt::format("The statement uses ${} but only {} values were given.", index + 1, values.size()));
    }
    if (Status bound = stmt->bind(position, to_sql(values[static_cast<std::size_t>(index)])); !bound) {
      return page_error(std::move(bound).take_error());
    }
  }
  return stmt;
}

Result<std::vector<std::uint8_t>> SqlSet::select_text(const Json& args) {
  std::lock_guard lock(mutex_);
  auto stmt = prepare(args);
  if (!stmt) return std::move(stmt).take_error();
  sqlite3_stmt* raw = stmt->handle();
  const int columns = stmt->column_count();
  // Each column's key, written once: "name":
  std::vector<JsonBuffer> keys(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    append_json_string(keys[static_cast<std::size_t>(i)], stmt->column_name(i));
    keys[static_cast<std::size_t>(i)].push_back(':');
  }
  JsonBuffer out;
  bool first = true;
  // Room is kept for the punctuation around each value ("," "{" "}" "]").
  constexpr std::size_t kPunctuation = 4;
  auto write_row = [&]() -> Status {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    for (int i = 0; i < columns; ++i) {
      if (i > 0) out.push_back(',');
      const JsonBuffer& key = keys[static_cast<std::size_t>(i)];
      const std::size_t used = out.size() + key.size() + kPunctuation;
      if (used > kReplyLimit || !column_json_fits(raw, i, kReplyLimit - used)) return fail(std::string(kReplyTooLarge));
      out.insert(out.end(), key.begin(), key.end());
      append_column_json(out, raw, i);
    }
    out.push_back('}');
    return {};
  };
  Status ran;
  try {
    out.reserve(std::max<std::size_t>(64 * 1024, last_text_size_ + last_text_size_ / 8));
    out.push_back('[');
    ran = run_limited(*stmt, write_row);
  } catch (const std::bad_alloc&) {
    ran = fail("out of memory");  // as SQLite says it
  }
  if (!ran) return std::move(ran).take_error();
  out.push_back(']');
  last_text_size_ = out.size();
  return out;
}

Result<Json> SqlSet::select(const Json& args) {
  auto text = select_text(args);
  if (!text) return std::move(text).take_error();
  return prewritten_json(std::move(*text));
}

Result<Json> SqlSet::execute(const Json& args) {
  std::lock_guard lock(mutex_);
  auto stmt = prepare(args);
  if (!stmt) return std::move(stmt).take_error();
  TOLVANE_TRY(run_limited(*stmt, [] { return Status(); }));
  return Json{{"rows_affected", sqlite3_changes64(db_->handle())},
              {"last_insert_id", sqlite3_last_insert_rowid(db_->handle())}};
}

Result<Json> SqlSet::execute_batch(const Json& args) {
  TOLVANE_TRY(check_db(args));
  if (!args.contains("statements") || !args["statements"].is_array()) return fail("The batch's statements are missing.");
  const Json& statements = args["statements"];
  if (statements.size() > kBatchLimit) return fail(fmt::format("A batch holds at most {} statements.", kBatchLimit));

  std::lock_guard lock(mutex_);
  if (stopping_) return fail(std::string(kShuttingDown));
  if (!db_) return fail(fmt::format("The database {} is not loaded.", kDatabaseUrl));
  // IMMEDIATE: the write lock is taken now, so no statement fails half-way for want of it.
  TOLVANE_TRY(db_->exec("BEGIN IMMEDIATE"));
  Json replies = Json::array();
  // The id of the row each statement inserted; none for a statement that inserted no row.
  std::vector<std::optional<std::int64_t>> new_ids;
  new_ids.reserve(statements.size());
  sqlite3* handle = db_->handle();
  auto run_all = [&]() -> Status {
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const Json& statement = statements[i];
      if (!statement.is_object()) return fail(fmt::format("Statement {} of the batch is not an object.", i));
      Json one{{"db", args["db"]}, {"query", statement.contains("query") ? statement["query"] : Json()}};
      Json values = statement.contains("values") && statement["values"].is_array() ? statement["values"] : Json::array();
      for (Json& value : values) {
        if (!value.is_object() || !value.contains("insert_id_of")) continue;
        const Json& ref = value["insert_id_of"];
        if (!ref.is_number_unsigned() && !(ref.is_number_integer() && ref.get<std::int64_t>() >= 0)) {
          return fail(fmt::format("Statement {} of the batch refers to a new row id that is not a statement number.", i));
        }
        const auto k = ref.get<std::uint64_t>();
        if (k >= i) return fail(fmt::format("Statement {} of the batch refers to statement {}, which does not come before it.", i, k));
        const auto& id = new_ids[static_cast<std::size_t>(k)];
        if (!id) return fail(fmt::format("Statement {} of the batch refers to the new row id of statement {}, which inserted no row.", i, k));
        value = *id;
      }
      one["values"] = std::move(values);
      in_batch_ = true;
      auto stmt = prepare(one);
      in_batch_ = false;
      if (!stmt) return std::move(stmt).take_error();
      // A statement that inserts nothing (an UPDATE, an INSERT OR IGNORE that ignored, an
      // upsert that updated) leaves the connection's last id as it was, an earlier row's: a
      // mark set before it shows whether it inserted a row.
      const sqlite3_int64 before = sqlite3_last_insert_rowid(handle);
      sqlite3_set_last_insert_rowid(handle, kNoNewRow);
      Status stepped = run_limited(*stmt, [] { return Status(); });
      const sqlite3_int64 after = sqlite3_last_insert_rowid(handle);
      if (after == kNoNewRow) sqlite3_set_last_insert_rowid(handle, before);
      TOLVANE_TRY(std::move(stepped));
      new_ids.push_back(after == kNoNewRow ? std::nullopt : std::optional<std::int64_t>(after));
      replies.push_back(Json{{"rows_affected", sqlite3_changes64(handle)}, {"last_insert_id", sqlite3_last_insert_rowid(handle)}});
    }
    return {};
  };
  // Whatever ends the batch early, the transaction must not stay open behind it.
  Status ran;
  try {
    ran = run_all();
  } catch (const std::exception& e) {
    ran = fail(e.what());
  }
  in_batch_ = false;
  if (!ran) {
    // An interrupted write may have rolled the transaction back already.
    if (!sqlite3_get_autocommit(db_->handle())) (void)db_->exec("ROLLBACK");
    return std::move(ran).take_error();
  }
  if (Status committed = db_->exec("COMMIT"); !committed) {
    if (!sqlite3_get_autocommit(db_->handle())) (void)db_->exec("ROLLBACK");
    return std::move(committed).take_error();
  }
  return replies;
}

Result<Json> SqlSet::close(const Json&) {
  std::lock_guard lock(mutex_);
  std::lock_guard handle(handle_mutex_);
  if (db_) {
    TOLVANE_TRY(db_->close());
    db_.reset();
  }
  checked_.reset();
  return Json(true);
}

}  // namespace tolvane::platform

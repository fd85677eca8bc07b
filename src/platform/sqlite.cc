/*
 * Wraps SQLite connections and prepared statements in move-only owners that close or finalize
 * their handle when destroyed, and turns each failing SQLite call into an Error carrying SQLite's
 * own message. Database::open applies the connection's hardening settings before it returns, so no
 * caller can run SQL first. prepare hands out a Statement that binds SqlValue variants, steps
 * through rows and reads columns back into the same variant. A Statement holds no pointer to its
 * Database, so the caller keeps the connection alive while statements exist.
 */
#include "platform/sqlite.h"

#include <utility>

namespace tolvane::platform {

namespace {
// A null handle means sqlite3_open_v2 could not even allocate one, so there is no connection to
// ask for a message.
Error sqlite_error(sqlite3* db) { return fail(db ? sqlite3_errmsg(db) : "out of memory"); }
}  // namespace

Result<Database> Database::open(const std::filesystem::path& path, const OpenOptions& options) {
  // FULLMUTEX serializes use of one connection across threads; NOFOLLOW refuses a path that is a
  // symbolic link.
  int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
  flags |= options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  // `create` is ignored for read-only opens.
  if (options.create && !options.read_only) flags |= SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Wrapping the handle before checking rc lets the destructor close the handle SQLite returns
  // even on failure, after sqlite_error has read its message.
  Database db(raw);
  if (rc != SQLITE_OK) return sqlite_error(raw);
  sqlite3_extended_result_codes(raw, 1);
  // Another connection's lock is waited on for up to this many milliseconds before SQLITE_BUSY is
  // reported.
  sqlite3_busy_timeout(raw, options.busy_timeout_ms);
  // No extension may ever be loaded, neither through the C call nor through SQL; no SQL
  // may register an FTS3 tokenizer (a pointer to code) or deliberately corrupt the file.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // Without trusted schema, views and triggers stored in the file may call only functions marked
  // innocuous.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // Foreign keys are per connection and off by default. On failure TOLVANE_TRY returns early and
  // `db` closes the handle.
  TOLVANE_TRY(db.exec("PRAGMA foreign_keys=ON; PRAGMA trusted_schema=OFF;"));
  return db;
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // close_v2 defers the real close while statements of that connection are still unfinalized.
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

std::string Database::last_error() const { return db_ ? sqlite3_errmsg(db_) : "database is closed"; }

Status Database::exec(std::string_view sql) {
  // The copy supplies the NUL terminator sqlite3_exec needs, which a string_view need not have.
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The message from sqlite3_exec is preferred, and it is freed with sqlite3_free whichever text
    // is used.
    std::string error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return fail(std::move(error));
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // The explicit length avoids a copy. Only the first statement is compiled; `tail` is ignored, so
  // text after it never runs.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK) {
    return sqlite_error(db_);
  }
  // SQLite reports success with no statement when the text is empty or holds only whitespace or
  // comments.
  if (!stmt) return fail("The statement is empty.");
  return Statement(stmt);
}

Status Database::close() {
  if (!db_) return {};
  // Unlike close_v2, sqlite3_close fails while statements are unfinalized. The handle then stays
  // owned, and the destructor closes it later.
  if (sqlite3_close(db_) != SQLITE_OK) return sqlite_error(db_);
  db_ = nullptr;
  return {};
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// An index outside 1..parameter_count() makes the bind call fail, and that failure comes back as
// an Error.
Status Statement::bind(int index, const SqlValue& value) {
  int rc = std::visit(
      [&](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return sqlite3_bind_null(stmt_, index);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return sqlite3_bind_int64(stmt_, index, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return sqlite3_bind_double(stmt_, index, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may be destroyed right after
          // binding.
          return sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
          return sqlite3_bind_blob64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT);
        }
      },
      value);
  if (rc != SQLITE_OK) return sqlite_error(sqlite3_db_handle(stmt_));
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any code other than ROW or DONE, such as a busy lock or a constraint failure, becomes an Error
  // with the connection's message.
  return sqlite_error(sqlite3_db_handle(stmt_));
}

Status Statement::reset() {
  // Rewinds the statement so it can run again; existing bindings are kept.
  if (sqlite3_reset(stmt_) != SQLITE_OK) return sqlite_error(sqlite3_db_handle(stmt_));
  return {};
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int i) const {
  const char* name = sqlite3_column_name(stmt_, i);
  // Null comes back when the index is out of range or memory ran out.
  return name ? name : "";
}

SqlValue Statement::column(int i) const {
  // The stored type is read first so that no column accessor converts the value.
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, i);
    case SQLITE_TEXT:
      return column_text(i);
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
      // A zero-length blob may yield a null pointer, but its byte count is 0, so the range is
      // still empty.
      return std::vector<std::uint8_t>(data, data + sqlite3_column_bytes(stmt_, i));
    }
    default:
      return nullptr;
  }
}

std::int64_t Statement::column_int(int i) const { return sqlite3_column_int64(stmt_, i); }

std::string Statement::column_text(int i) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  // The text pointer is fetched before the byte count, and the explicit length keeps embedded NUL
  // bytes. A NULL column gives an empty string.
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
}

// Returns 0 when no parameter has this name; the name includes its prefix character, as in ":id".
int Statement::parameter_index(const char* name) const { return sqlite3_bind_parameter_index(stmt_, name); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

}  // namespace tolvane::platform

// The page's SQL command set: one connection to "sqlite:tolvane.db" in the configuration
// folder, migrated when loaded. Values bind as $1..$n; SQLite's own error text passes
// through unchanged but for a value past kValueLimit. Nothing the page sends can reach another file or native code, or break
// the schema or other connections: ATTACH, DETACH and VACUUM are refused, extensions cannot
// load, the FTS3 tokenizer hook, writable_schema and the process-wide heap limits are
// refused, the connection is defensive and the schema is not trusted. A statement of the
// page's runs for at most kStatementLimit, the writing of its rows included, holds at most
// kMemoryLimit inside SQLite, and makes no value larger than kValueLimit, inside any one
// function call too (platform/statement_budget.h, platform/checked_functions.h). Writes that must land together go as one batch, which
// runs in a transaction of its own; the page cannot open, end or mark a transaction, in a
// batch or outside one, nor set a pragma.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/reply_limit.h"
#include "lib/result.h"
#include "platform/checked_functions.h"
#include "platform/sqlite.h"
#include "platform/statement_budget.h"

namespace tolvane::platform {

inline constexpr std::string_view kDatabaseUrl = "sqlite:tolvane.db";

class SqlSet {
 public:
  // Far above any query the program makes (the largest read tens of thousands of rows in
  // well under a second), short enough that a runaway query gives the database back soon.
  static constexpr std::chrono::seconds kStatementLimit{5};
  // The most one value of the page's statements may hold: a little above kReplyLimit, so
  // that whatever could still be served is made, and no single call (randomblob, zeroblob,
  // replace, group_concat, a value the page binds) can take seconds or gigabytes building a
  // value that could never be served. A statement that would make a larger one is refused
  // with kValueTooLarge (printf gives null instead, as SQLite's printf does).
  static constexpr std::size_t kValueLimit = kReplyLimit + 1024 * 1024;
  static constexpr std::string_view kValueTooLarge =
      "A value in this statement would be larger than 65 MB, the most one value may hold.";
  // The most memory one statement of the page's may hold inside SQLite at once, whatever
  // its functions build (a JSON array of a hundred large values, say): room for a few values
  // at kValueLimit and their copies. Checked by SQLite's allocator itself
  // (platform/statement_budget.h), which also ends any allocation past the time limit.
  static constexpr std::int64_t kMemoryLimit = 256ll * 1024 * 1024;
  static constexpr std::string_view kMemoryTooLarge =
      "This statement needs more than 256 MB of memory, the most one statement may use.";
  // A single statement of the page's never opens, ends or marks a transaction (one left open
  // would lose every write after it at a normal quit), and never sets a pragma: it may read
  // a pragma SQLite offers as a table without side effects, and give an argument only where
  // SQLite's table of that pragma takes one (table_info(tasks), integrity_check(10)).
  static constexpr std::string_view kNoTransactions =
      "A statement cannot open, end or mark a transaction here; send writes that belong together as one batch.";
  static constexpr std::string_view kPragmaOnlyRead =
      "PRAGMA {} can only be read here; Tolvane keeps the database's settings as they are.";
  static constexpr std::string_view kPragmaUnavailable = "PRAGMA {} is not available here.";

  // `statement_limit` is kStatementLimit but in tests whose outcome must not depend on the
  // machine's speed.
  explicit SqlSet(std::filesystem::path database_file, std::chrono::seconds statement_limit = kStatementLimit)
      : file_(std::move(database_file)), statement_limit_(statement_limit) {}

  // {db} -> db. Opens (creating the file in WAL mode) and applies pending migrations; a
  // failed open is not remembered, so the next load tries again.
  Result<nlohmann::ordered_json> load(const nlohmann::ordered_json& args);
  // {db, query, values} -> [ {column: value, ...}, ... ] with the columns in the query's
  // order: integers, reals, text (invalid UTF-8 replaced by U+FFFD), blobs as arrays of
  // byte values, NULL as null. The rows are written straight into JSON text, carried as a
  // prewritten value (lib/prewritten_json.h); `select_text` gives the text itself. Rows
  // whose text would pass kReplyLimit (lib/reply_limit.h) are refused with kReplyTooLarge,
  // each value measured before it is written.
  Result<nlohmann::ordered_json> select(const nlohmann::ordered_json& args);
  Result<std::vector<std::uint8_t>> select_text(const nlohmann::ordered_json& args);
  // {db, query, values} -> {rows_affected, last_insert_id}
  Result<nlohmann::ordered_json> execute(const nlohmann::ordered_json& args);
  // {db, statements: [{query, values}, ...]} -> [{rows_affected, last_insert_id}, ...].
  // Runs the statements in order in one transaction: all of them take effect, or, when one
  // fails, none does and the reply is that statement's error. A value {"insert_id_of": k}
  // binds the new row id of the batch's statement k (counted from 0), which must come
  // before it and have inserted a row. At most kBatchLimit statements; each runs under the
  // usual time limit.
  Result<nlohmann::ordered_json> execute_batch(const nlohmann::ordered_json& args);
  static constexpr std::size_t kBatchLimit = 1000;
  // {db?} -> true. Closes the connection; the next load opens it again.
  Result<nlohmann::ordered_json> close(const nlohmann::ordered_json& args);

  // The most memory the last statement held inside SQLite at once (bytes).
  std::int64_t last_statement_peak() const { return budget_.peak; }

  // Stops the statement running now and refuses every later call ("Tolvane is shutting
  // down."). Safe from any thread.
  void interrupt();

 private:
  Result<Statement> prepare(const nlohmann::ordered_json& args);
  // Steps a statement of the page's under the time limit, calling `row` for each row.
  template <class OnRow>
  Status run_limited(Statement& stmt, OnRow&& row);
  // `error` of the page's statement as the page hears it: a value past kValueLimit as
  // kValueTooLarge, anything else as SQLite's own text.
  Error page_error(Error error) const;
  static int on_progress(void* self);
  static int authorize(void* self, int action, const char* arg1, const char* arg2, const char*, const char*);
  // Asks SQLite which pragmas have a reading form, and which of those take an argument.
  void learn_pragmas(sqlite3* db);

  std::filesystem::path file_;
  std::chrono::seconds statement_limit_;
  std::mutex mutex_;  // one call at a time
  // Called by db_'s functions: declared before it, so it is destroyed after it.
  std::unique_ptr<CheckedFunctions> checked_;
  std::optional<Database> db_;
  StatementBudget budget_;
  std::mutex handle_mutex_;  // guards the handle against `interrupt` while it opens or closes
  std::atomic<bool> stopping_{false};
  // The running statement's deadline (none outside the page's statements); read by the
  // progress handler on the same thread.
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool timed_out_ = false;
  // Set while a batch's own statements are prepared: the authorizer then refuses BEGIN,
  // COMMIT, ROLLBACK and SAVEPOINT, which would break the batch's transaction apart.
  bool in_batch_ = false;
  // Set while a statement of the page's is prepared: the authorizer then holds it to the
  // rules for transactions and pragmas, and leaves the sentence of its refusal here.
  bool preparing_page_ = false;
  std::string refusal_;
  std::set<std::string> pragmas_read_;           // names in lower case
  std::set<std::string> pragmas_with_argument_;
  // The length of the last select's text: the next one starts with room for a little more,
  // so a large result asked for again is written into one buffer, not a chain of copies.
  std::size_t last_text_size_ = 0;
};

}  // namespace tolvane::platform

#include "data/database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <map>

#include "platform/fd.h"
#include "platform/files.h"

namespace tolvane::data {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotDatabase = "This file is not a Tolvane backup.";
constexpr std::string_view kIntegrity = "The backup failed its integrity check.";
constexpr std::string_view kRelationships = "The backup has broken data relationships.";
constexpr std::string_view kFormat =
    "This backup uses a different database format. Restore it with the app version that "
    "created it, then upgrade.";
constexpr std::string_view kHistory = "Backup migration history does not match this app.";
constexpr std::string_view kIdsTooLarge = "This backup holds record numbers too large for Tolvane to use.";

Error os_error(int code) { return fail(platform::system_error_text(code)); }

// One row of the migration history as the restore check compares it.
struct HistoryRow {
  std::int64_t version;
  std::string checksum;
  bool success;
  bool operator==(const HistoryRow&) const = default;
};

Result<bool> has_table(platform::Database& db, std::string_view name) {
  auto stmt = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  if (!stmt) return std::move(stmt).take_error();
  TOLVANE_TRY(stmt->bind(1, std::string(name)));
  return stmt->step();
}

Result<bool> has_history_table(platform::Database& db) { return has_table(db, "migration_history"); }

// The history rows ordered by version; a database without the table has none.
Result<std::vector<HistoryRow>> history(platform::Database& db) {
  std::vector<HistoryRow> rows;
  auto present = has_history_table(db);
  if (!present) return std::move(present).take_error();
  if (!*present) return rows;
  auto stmt = db.prepare("SELECT version, checksum, success FROM migration_history ORDER BY version");
  if (!stmt) return std::move(stmt).take_error();
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    sqlite3_stmt* s = stmt->handle();
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 1));
    std::string checksum(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
    rows.push_back({stmt->column_int(0), std::move(checksum), stmt->column_int(2) != 0});
  }
  return rows;
}

// The first row of a check pragma: its text, or nothing when it returned no row.
Result<std::optional<std::string>> first_row(platform::Database& db, std::string_view pragma) {
  auto stmt = db.prepare(pragma);
  if (!stmt) return std::move(stmt).take_error();
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

// SQLite's own objects, as SQLite names them (see its file format, "internal schema
// objects"): the indexes SQLite makes for UNIQUE and PRIMARY KEY constraints, which have no
// SQL, are left out here; the AUTOINCREMENT counters and ANALYZE's statistics are left out
// only where SQLite itself made them (see own_tables). Everything else, a trigger, view or
// index under a name SQLite reserves included, is compared.
constexpr std::string_view kSchemaQuery =
    "SELECT type, name, COALESCE(sql,'') FROM sqlite_master "
    "WHERE NOT (type = 'index' AND sql IS NULL AND name LIKE 'sqlite\\_autoindex\\_%' ESCAPE '\\') "
    "ORDER BY type,name";

// The tables SQLite makes for itself whose rows are free, each with the SQL SQLite writes
// for it, asked from SQLite: a scratch database gets an AUTOINCREMENT counter and whatever
// statistics ANALYZE keeps in this build. A table of those names declared any other way
// (other columns, foreign keys) is part of the schema like any other.
const std::map<std::string, std::string>& own_tables() {
  static const std::map<std::string, std::string> tables = [] {
    std::map<std::string, std::string> found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db,
                     "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, x); CREATE INDEX t_x ON t (x);"
                     "INSERT INTO t (x) VALUES (1), (2); ANALYZE;",
                     nullptr, nullptr, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name <> 't'", -1, &stmt,
                             nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
          found[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] =
              reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        }
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return found;
  }();
  return tables;
}

// A failure of the candidate's connection, said in our words where SQLite found no database.
Error candidate_error(platform::Database& db, Error error) {
  const int code = sqlite3_extended_errcode(db.handle()) & 0xff;
  if (code == SQLITE_NOTADB) return fail(std::string(kNotDatabase));
  // A catalogue SQLite refuses to read (a trigger on one of its own tables, say).
  if (code == SQLITE_CORRUPT) return fail(std::string(kIntegrity));
  return error;
}

// Whether a query that answers one value tests true (a row whose first column is non-zero).
Result<bool> is_true(platform::Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::move(stmt).take_error();
  TOLVANE_TRY(stmt->bind(1, PAGE_ID_LIMIT));
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  return *row && stmt->column_int(0) != 0;
}

// Whether the page can name every id of the database and every id SQLite gives the next
// row: no AUTOINCREMENT counter beyond PAGE_ID_LIMIT (SQLite adds to the larger of it and
// the largest id, and once a counter is at its maximum every insert fails with "database or
// disk is full"), and no rowid of a table beyond it either way. Each test is one seek.
Result<bool> ids_within_page_limit(platform::Database& db) {
  auto counters = has_table(db, "sqlite_sequence");
  if (!counters) return std::move(counters).take_error();
  if (*counters) {
    auto beyond = is_true(db, "SELECT EXISTS (SELECT 1 FROM sqlite_sequence WHERE seq > ?1)");
    if (!beyond) return std::move(beyond).take_error();
    if (*beyond) return false;
  }
  std::vector<std::string> tables;
  {
    auto stmt = db.prepare(
        "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND wr = 0 "
        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    if (!stmt) return std::move(stmt).take_error();
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::move(row).take_error();
      if (!*row) break;
      tables.push_back(stmt->column_text(0));
    }
  }
  for (const std::string& table : tables) {
    // Quoted by SQLite itself.
    char* sql = sqlite3_mprintf(
        "SELECT (SELECT max(rowid) FROM \"%w\") > ?1 OR (SELECT min(rowid) FROM \"%w\") < -?1", table.c_str(),
        table.c_str());
    if (!sql) return fail("out of memory");
    auto beyond = is_true(db, sql);
    sqlite3_free(sql);
    if (!beyond) return std::move(beyond).take_error();
    if (*beyond) return false;
  }
  return true;
}

}  // namespace

fs::path resolve_folders(const fs::path& path) {
  std::error_code ec;
  fs::path parent = path.parent_path();
  fs::path real = fs::canonical(parent.empty() ? fs::path(".") : parent, ec);
  return ec ? path : real / path.filename();
}

Result<platform::Database> connect(const fs::path& path, bool read_only) {
  platform::OpenOptions options;
  options.read_only = read_only;
  options.create = false;
  options.busy_timeout_ms = BUSY_TIMEOUT_MS;
  // The platform layer turns foreign keys on and trusted_schema off on every connection.
  return platform::Database::open(resolve_folders(path), options);
}

Result<Schema> schema(platform::Database& db) {
  auto stmt = db.prepare(kSchemaQuery);
  if (!stmt) return std::move(stmt).take_error();
  Schema entries;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    SchemaEntry entry{stmt->column_text(0), stmt->column_text(1), stmt->column_text(2)};
    if (entry.type == "table") {
      auto own = own_tables().find(entry.name);
      if (own != own_tables().end() && own->second == entry.sql) continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

fs::path temporary_notes(const fs::path& database) {
  return resolve_folders(database).parent_path() / kTemporaryNotesFolder;
}

Status check_backup_file(const fs::path& candidate) {
  struct stat st {};
  if (::stat(candidate.c_str(), &st) != 0) return os_error(errno);
  // Opening a FIFO or device would block or read something that is not a file.
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegular));
  if (static_cast<std::uint64_t>(st.st_size) > RESTORE_SIZE_LIMIT) return fail(std::string(kTooLarge));
  return {};
}

Status validate(const fs::path& candidate, const fs::path& live, Candidate whose) {
  TOLVANE_TRY(check_backup_file(candidate));

  const bool own = whose == Candidate::own_copy;
  auto backup = connect(candidate, !own);
  if (!backup) return std::move(backup).take_error();
  // Writable only so that the quick check evaluates CHECK constraints; nothing is written.
  if (own) {
    if (Status reading = backup->exec("PRAGMA query_only=ON"); !reading) {
      return candidate_error(*backup, std::move(reading).take_error());
    }
  }

  // The first read of the file: where it holds no database, SQLite says so here.
  auto integrity = first_row(*backup, "PRAGMA quick_check");
  if (!integrity) return candidate_error(*backup, std::move(integrity).take_error());
  if (*integrity != std::optional<std::string>("ok")) return fail(std::string(kIntegrity));

  auto broken = first_row(*backup, "PRAGMA foreign_key_check");
  if (!broken) return std::move(broken).take_error();
  if (broken->has_value()) return fail(std::string(kRelationships));

  auto current = connect(live, true);
  if (!current) return std::move(current).take_error();

  auto backup_schema = schema(*backup);
  if (!backup_schema) return std::move(backup_schema).take_error();
  auto current_schema = schema(*current);
  if (!current_schema) return std::move(current_schema).take_error();
  if (*backup_schema != *current_schema) return fail(std::string(kFormat));

  auto backup_history = history(*backup);
  if (!backup_history) return std::move(backup_history).take_error();
  auto current_history = history(*current);
  if (!current_history) return std::move(current_history).take_error();
  bool all_applied = true;
  for (const HistoryRow& row : *backup_history) all_applied = all_applied && row.success;
  if (backup_history->empty() || !all_applied || *backup_history != *current_history) {
    return fail(std::string(kHistory));
  }

  auto ids_fit = ids_within_page_limit(*backup);
  if (!ids_fit) return std::move(ids_fit).take_error();
  if (!*ids_fit) return fail(std::string(kIdsTooLarge));

  TOLVANE_TRY(backup->close());
  TOLVANE_TRY(current->close());
  return {};
}

namespace {

// Gives the finished copy at `work` the name `target`: renamed when both are on one file
// system, else copied into an unnamed file in the target's folder that is linked in once
// complete. Never over an existing file; `work` is gone afterwards either way.
Status publish_copy(const fs::path& work, const fs::path& target) {
  int code = 0;
  Status moved = platform::move_no_replace(work, target, &code);
  if (moved) {
    TOLVANE_TRY(platform::sync_folder(target.parent_path()));
    return platform::sync_folder(work.parent_path());
  }
  if (code != EXDEV) {
    ::unlink(work.c_str());
    return fail(code == EEXIST ? std::string(kNeverOverwritten) : fmt::format("Backup failed: {}", moved.error()));
  }
  auto copied = [&]() -> Status {
    platform::UniqueFd from(::open(work.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!from.valid()) return os_error(errno);
    auto partial = platform::PartialFile::create(target, temporary_notes(work));
    if (!partial) return fail(fmt::format("Backup failed: {}", partial.error()));
    if (Status done = partial->copy_from(from.get()); !done) return fail(fmt::format("Backup failed: {}", done.error()));
    TOLVANE_TRY(partial->set_mode(0600));
    if (Status published = partial->publish(); !published) {
      if (platform::entry_exists(target)) return fail(std::string(kNeverOverwritten));
      return published;
    }
    return {};
  }();
  ::unlink(work.c_str());
  return copied;
}

}  // namespace

Status snapshot(const fs::path& source, const fs::path& destination) {
  struct stat st {};
  if (::lstat(destination.c_str(), &st) == 0) return fail(std::string(kNeverOverwritten));

  auto db = connect(source, false);
  if (!db) return std::move(db).take_error();

  // SQLite writes the copy by name, with its journal beside it, so it never writes in the
  // destination's folder: it writes into a work file beside the source, in the private
  // configuration folder, where start-up removes what a killed copy left. The work file is
  // created empty and owner-only first (VACUUM INTO accepts an empty file), so the user's
  // data never sits in a file others may read. Only the complete, flushed copy reaches the
  // destination's folder, under its name and never over a file that appeared there
  // meanwhile: a failure, a full disk or a kill leaves nothing there.
  fs::path target = resolve_folders(destination);
  // A folder that cannot take the copy is known before anything is copied.
  struct stat folder {};
  if (::stat(target.parent_path().c_str(), &folder) != 0) {
    return fail(fmt::format("Backup failed: {}", platform::system_error_text(errno)));
  }
  if (!S_ISDIR(folder.st_mode)) return fail(fmt::format("Backup failed: {}", platform::system_error_text(ENOTDIR)));
  fs::path work_folder = resolve_folders(source).parent_path();
  // Named after the destination, shortened so that the temporary suffix always fits.
  std::string work_name = target.filename().string();
  if (work_name.size() > 200) work_name.resize(200);
  auto work = platform::NewFile::create_partial(work_folder, work_name);
  if (!work) return fail(fmt::format("Backup failed: {}", work.error()));
  const fs::path work_path = work->path();

  auto copy = [&]() -> Status {
    auto stmt = db->prepare("VACUUM INTO ?");
    if (!stmt) return std::move(stmt).take_error();
    // The path's own bytes, so that SQLite writes exactly the file created above.
    TOLVANE_TRY(stmt->bind(1, work_path.string()));
    auto done = stmt->step();
    if (!done) return std::move(done).take_error();
    return {};
  }();
  if (!copy) {
    remove_journal(work_path);
    return fail(fmt::format("Backup failed: {}", copy.error()));
  }
  TOLVANE_TRY(db->close());
  TOLVANE_TRY(work->set_mode(0600));
  // Flushed; from here on the work file is removed by publish_copy.
  TOLVANE_TRY(work->finish());
  return publish_copy(work_path, target);
}

void remove_journal(const fs::path& path) {
  fs::path journal = path;
  journal += kJournalSuffix;
  ::unlink(journal.c_str());
}

fs::path unique_file(const fs::path& folder, std::string_view prefix, std::string_view extension) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return folder / fmt::format("{}-{}.{}", prefix, ns < 0 ? 0 : ns, extension);
}

Result<std::int64_t> highest_migration(platform::Database& db) {
  auto present = has_history_table(db);
  if (!present) return std::move(present).take_error();
  if (!*present) return std::int64_t{0};
  auto stmt = db.prepare("SELECT COALESCE(MAX(version), 0) FROM migration_history");
  if (!stmt) return std::move(stmt).take_error();
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  return *row ? stmt->column_int(0) : std::int64_t{0};
}

}  // namespace tolvane::data

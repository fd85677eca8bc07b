// The database file as a whole: connections of the core, its schema description,
// validation of a candidate backup, consistent copies and clock-unique names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "platform/sqlite.h"

namespace tolvane::data {

inline constexpr std::string_view kDatabaseFile = "tolvane.db";
inline constexpr std::string_view kPendingRestoreFile = "pending-restore.sqlite";
// The path of the backup the pending restore was copied from, as text, so that the start
// that applies it can say what it restored.
inline constexpr std::string_view kPendingSourceFile = "pending-restore.source";
inline constexpr std::string_view kBackupsFolder = "backups";
// Notes of the temporary files that exports and backups write beside the user's chosen file
// where its file system has no unnamed files, so that start-up can remove what a kill left.
inline constexpr std::string_view kTemporaryNotesFolder = "temporary-files";
// SQLite's rollback journal beside a file that VACUUM INTO writes; left there when the
// copy fails (a full disk) or the process is killed.
inline constexpr std::string_view kJournalSuffix = "-journal";
// Every file SQLite keeps beside a database: the rollback journal, the write-ahead log and
// the log's index.
inline constexpr std::string_view kSidecarSuffixes[] = {kJournalSuffix, "-wal", "-shm"};
inline constexpr std::uint64_t RESTORE_SIZE_LIMIT = 536'870'912;  // "512 MB"
inline constexpr int BUSY_TIMEOUT_MS = 10'000;
inline constexpr std::int64_t UPGRADE_COPY_VERSION = 10;
// The page holds ids as JavaScript numbers, exact up to 2^53 - 1 (Number.MAX_SAFE_INTEGER).
inline constexpr std::int64_t PAGE_ID_LIMIT = 9'007'199'254'740'991;

inline constexpr std::string_view kTooLarge = "This backup exceeds the 512 MB restore limit.";
inline constexpr std::string_view kNotRegular = "This backup is not a regular file.";

inline constexpr std::string_view kNeverOverwritten =
    "Choose a new filename; existing files are never overwritten.";

struct SchemaEntry {
  std::string type, name, sql;
  bool operator==(const SchemaEntry&) const = default;
};
using Schema = std::vector<SchemaEntry>;

// `path` with its folders resolved to where they really are, the file name kept. The
// core's SQLite connections refuse a symbolic link anywhere on the way to a file (also for
// VACUUM INTO); resolving the folders lets a configuration folder under a linked home
// work while a link in place of the file itself is still refused. Unchanged when the
// folder cannot be resolved (the open then reports why).
std::filesystem::path resolve_folders(const std::filesystem::path& path);

// Opens an existing database (never creates one) with a 10 s busy timeout,
// foreign keys on and trusted_schema OFF.
Result<platform::Database> connect(const std::filesystem::path& path, bool read_only);

// The (type, name, sql) triples of the catalogue, ordered by type and name: every object but
// the ones SQLite makes for itself (the AUTOINCREMENT counters and ANALYZE's statistics where
// declared exactly as this SQLite declares them, the indexes of UNIQUE and PRIMARY KEY
// constraints). Any other object, whatever its name, is part of the description.
Result<Schema> schema(platform::Database& db);

// The folder for notes of temporary files written outside the folder of `database`.
std::filesystem::path temporary_notes(const std::filesystem::path& database);

// The first checks of a candidate backup, before anything opens it: a regular file (links
// followed) of at most 512 MB.
Status check_backup_file(const std::filesystem::path& candidate);

// Whose file a candidate backup is. The user's own file is only ever opened read-only, and
// there SQLite's quick check skips the CHECK constraints; a copy the program made itself
// (the restore's staging copy, the pending restore) is opened for writing, with queries
// only, so that the quick check tests them too.
enum class Candidate { users_file, own_copy };

// Checks that `candidate` may replace `live`: a regular file of at most 512 MB that is an
// SQLite database, passes SQLite's quick check (NOT NULL, and for an own copy the CHECK
// constraints too) and foreign key check, with the live file's schema and an equal, fully
// applied migration history, and whose ids and AUTOINCREMENT counters the page can still
// name and add to (within PAGE_ID_LIMIT). The first failing check's sentence wins.
Status validate(const std::filesystem::path& candidate, const std::filesystem::path& live,
                Candidate whose = Candidate::users_file);

// A compacted consistent copy of `source` at `destination` (VACUUM INTO), owner-only (0600)
// from the start and flushed to disk before it gets its name. SQLite writes it into a work
// file beside `source` (see platform::NewFile::create_partial), never in the destination's
// folder; the finished copy is renamed into place, or, on another file system, copied into
// an unnamed file there that is linked in once complete (platform::PartialFile). An existing
// destination is refused with kNeverOverwritten and left untouched; a failed copy ("Backup
// failed: ...") or a killed process leaves nothing in the destination's folder (where that
// folder's disk has no unnamed files, the next start removes what a kill left).
Status snapshot(const std::filesystem::path& source, const std::filesystem::path& destination);

// folder / "{prefix}-{nanoseconds since the epoch}.{extension}".
std::filesystem::path unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                  std::string_view extension);

// Removes what a failed or abandoned VACUUM INTO to `path` may have left: SQLite's journal
// beside it (the file itself is its creator's to remove).
void remove_journal(const std::filesystem::path& path);

// The highest applied migration version, 0 when the history is empty or missing.
Result<std::int64_t> highest_migration(platform::Database& db);

}  // namespace tolvane::data

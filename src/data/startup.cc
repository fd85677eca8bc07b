#include "data/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fmt/format.h>
#include <mutex>

#include "data/database_file.h"
#include "platform/files.h"

namespace tolvane::data {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBusy = "Another Tolvane process is using the database. Close it before restoring.";

// What this process's start-up did with a staged restore, for the page to ask about.
std::mutex outcome_mutex;
fs::path rejected_path;
std::optional<AppliedRestore> applied;

void set_rejected(fs::path path) {
  std::lock_guard lock(outcome_mutex);
  rejected_path = std::move(path);
}

void set_applied(std::optional<AppliedRestore> restore) {
  std::lock_guard lock(outcome_mutex);
  applied = std::move(restore);
}

// Longer than any path the staging step records.
constexpr std::size_t kSourceLimit = 64 * 1024;

// The backup path stage_restore recorded beside the pending restore; empty when there is
// none or it cannot be read (a restore staged by an earlier version).
fs::path recorded_source(const fs::path& config_dir) {
  auto text = platform::read_file_head(config_dir / kPendingSourceFile, kSourceLimit, platform::Links::refuse);
  if (!text || text->truncated) return {};
  return fs::path(text->bytes);
}

Error os_error(int code) { return fail(platform::system_error_text(code)); }

// Empties the write-ahead log into the database; fails when another process holds it.
Status checkpoint(const fs::path& database) {
  auto db = connect(database, false);
  if (!db) return std::move(db).take_error();
  {
    auto stmt = db->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!stmt) return std::move(stmt).take_error();
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (*row && stmt->column_int(0) != 0) return fail(std::string(kBusy));
  }
  return db->close();
}

// Replaces the database with the staged restore. The live file stays untouched until the
// final rename; every earlier failure leaves both files where they were.
Status apply_restore(const fs::path& pending, const fs::path& database, const fs::path& previous_copy) {
  TOLVANE_TRY(snapshot(database, previous_copy));
  TOLVANE_TRY(checkpoint(database));
  for (std::string_view suffix : {"-wal", "-shm"}) {
    fs::path sidecar = database;
    sidecar += suffix;
    if (platform::entry_exists(sidecar) && ::unlink(sidecar.c_str()) != 0) return os_error(errno);
  }
  if (::rename(pending.c_str(), database.c_str()) != 0) return os_error(errno);
  return platform::sync_folder(database.parent_path());
}

// Removes what writes killed in an earlier run left behind: the work files of backups and
// recovery copies that never got their name (beside the database, or in "backups" where
// earlier versions wrote them), the copies of a backup being staged and staging copies of a
// restore that was never staged, each with the files SQLite may have left beside it, and the
// temporaries that exports and backups had to write under a name beside the user's chosen
// file (those on a disk that is not there now stay noted for a later start). Nothing else can
// be writing them now: this process holds the lock and serves nothing yet, so even a note
// under its own id is from before a restart.
void remove_leftovers(const fs::path& config_dir, const fs::path& backups) {
  auto remove_where = [](const fs::path& folder, auto&& is_leftover) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      std::string_view copy = name;
      for (std::string_view suffix : kSidecarSuffixes) {
        if (copy.ends_with(suffix)) copy.remove_suffix(suffix.size());
      }
      if (is_leftover(copy) && it->is_regular_file(ec)) ::unlink(it->path().c_str());
    }
  };
  remove_where(backups, [](std::string_view name) { return platform::is_partial_name(name); });
  remove_where(config_dir, [](std::string_view name) {
    return platform::is_partial_name(name) ||
           ((name.starts_with("restore-validated-") || name.starts_with("restore-source-")) && name.ends_with(".sqlite"));
  });
  platform::remove_noted_partials(config_dir / kTemporaryNotesFolder);
}

// Moves a staged restore that failed its checks into the backups folder, so that the
// user keeps the file, is told about it, and is never locked out by it.
Status set_aside(const fs::path& pending, const fs::path& backups, const std::string& reason) {
  fs::path aside = unique_file(backups, "rejected-restore", "sqlite");
  TOLVANE_TRY(platform::move_no_replace(pending, aside));
  TOLVANE_TRY(platform::sync_folder(backups));
  set_rejected(aside);
  std::fprintf(stderr, "The staged restore was not applied and was moved to %s: %s\n", aside.c_str(),
               reason.c_str());
  return {};
}

}  // namespace

Status prepare_startup(const fs::path& config_dir) {
  set_rejected({});
  set_applied(std::nullopt);
  TOLVANE_TRY(platform::make_private_folder(config_dir));
  const fs::path database = config_dir / kDatabaseFile;
  const fs::path pending = config_dir / kPendingRestoreFile;
  const fs::path backups = config_dir / kBackupsFolder;
  TOLVANE_TRY(platform::make_private_folder(backups));
  remove_leftovers(config_dir, backups);

  const fs::path source_note = config_dir / kPendingSourceFile;
  if (platform::entry_exists(pending)) {
    if (Status valid = validate(pending, database, Candidate::own_copy); !valid) {
      TOLVANE_TRY(set_aside(pending, backups, valid.error()));
    } else {
      AppliedRestore restore{recorded_source(config_dir), unique_file(backups, "before-restore", "sqlite")};
      TOLVANE_TRY(apply_restore(pending, database, restore.previous_copy));
      set_applied(std::move(restore));
    }
  }
  // The note belongs to the pending restore: once that is gone, so is the note.
  ::unlink(source_note.c_str());

  // No database yet, or only the empty file start-up created owner-only for SQLite to fill:
  // there is nothing to keep a copy of.
  struct stat st {};
  if (::lstat(database.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0)) return {};

  std::int64_t version = 0;
  {
    auto db = connect(database, true);
    if (!db) return std::move(db).take_error();
    auto highest = highest_migration(*db);
    if (!highest) return std::move(highest).take_error();
    version = *highest;
    TOLVANE_TRY(db->close());
  }
  if (version < UPGRADE_COPY_VERSION) {
    fs::path copy = backups / fmt::format("before-schema-{}-from-{}.sqlite", UPGRADE_COPY_VERSION, version);
    if (!platform::entry_exists(copy)) TOLVANE_TRY(snapshot(database, copy));
  }
  return {};
}

Status make_data_private(const fs::path& config_dir) {
  const fs::path database = config_dir / kDatabaseFile;
  if (!platform::entry_exists(database)) {
    bool exists = false;
    auto file = platform::NewFile::create(database, &exists);
    if (!file && !exists) return std::move(file).take_error();
    if (file) TOLVANE_TRY(file->finish());
  }
  for (std::string_view name : {"tolvane.db", "tolvane.db-wal", "tolvane.db-shm", "privacy.json"}) {
    TOLVANE_TRY(platform::make_private_file(config_dir / name));
  }
  return {};
}

fs::path rejected_restore() {
  std::lock_guard lock(outcome_mutex);
  return rejected_path;
}

std::optional<AppliedRestore> applied_restore() {
  std::lock_guard lock(outcome_mutex);
  return applied;
}

}  // namespace tolvane::data

#include "data/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "data/database_file.h"
#include "data/startup.h"
#include "platform/files.h"

namespace tolvane::data {

namespace fs = std::filesystem;

namespace {

Error os_error(int code) { return fail(platform::system_error_text(code)); }

// The files beside a database whose committed or undone changes belong to it: the
// write-ahead log and the rollback journal (not the log's index, which SQLite rebuilds).
constexpr std::string_view kWithLog[] = {"-wal", kJournalSuffix};

fs::path with_suffix(fs::path path, std::string_view suffix) {
  path += suffix;
  return path;
}

// The user's backup, and the log and journal beside it, copied byte for byte into new
// owner-only files at `copy` (and its sidecar names), each read through a plain descriptor:
// SQLite opens only the copy. Even a read-only connection writes beside a database in WAL
// mode (its -shm, and a -wal where there is none), which would change the user's folder.
// Each file is held to the restore size limit. The copies are removed when `copies` goes.
Status copy_privately(const fs::path& source, const fs::path& copy, std::vector<platform::NewFile>& copies) {
  for (std::string_view suffix : {std::string_view(), kWithLog[0], kWithLog[1]}) {
    int code = 0;
    auto from = platform::RegularFile::open(with_suffix(source, suffix), platform::Links::refuse, &code);
    if (!from && !suffix.empty() && code == ENOENT) continue;  // no log, no journal
    if (!from) return code == 0 ? fail(std::string(kNotRegular)) : std::move(from).take_error();
    auto to = platform::NewFile::create(with_suffix(copy, suffix));
    if (!to) return std::move(to).take_error();
    copies.push_back(std::move(*to));
    auto copied = platform::copy_contents(from->fd(), copies.back().fd(), RESTORE_SIZE_LIMIT + 1);
    if (!copied) return std::move(copied).take_error();
    if (*copied > RESTORE_SIZE_LIMIT) return fail(std::string(kTooLarge));
  }
  return {};
}

// Copies the checked source to `staging`, created owner-only before SQLite writes into it;
// `created` tells whether the file there is ours.
Status copy_for_staging(const fs::path& source, const fs::path& staging, bool& created) {
  auto db = connect(source, true);
  if (!db) return std::move(db).take_error();
  auto reserved = platform::NewFile::create(staging);
  if (!reserved) return std::move(reserved).take_error();
  TOLVANE_TRY(reserved->finish());
  created = true;
  {
    auto stmt = db->prepare("VACUUM INTO ?");
    if (!stmt) return std::move(stmt).take_error();
    TOLVANE_TRY(stmt->bind(1, resolve_folders(staging).string()));
    auto done = stmt->step();
    if (!done) return std::move(done).take_error();
  }
  return db->close();
}

}  // namespace

Status backup_database(const fs::path& config_dir, const fs::path& destination) {
  return snapshot(config_dir / kDatabaseFile, destination);
}

Status stage_restore_file(const fs::path& config_dir, const fs::path& source) {
  const fs::path live = config_dir / kDatabaseFile;
  // A backup chosen through a link is the file the link leads to.
  std::error_code ec;
  const fs::path real = fs::canonical(source, ec);
  if (ec) return os_error(ec.value());
  TOLVANE_TRY(check_backup_file(real));

  // The user's file as it is, in the configuration folder, where start-up removes what a
  // killed staging left.
  const fs::path copy = unique_file(config_dir, "restore-source", "sqlite");
  const fs::path staging = unique_file(config_dir, "restore-validated", "sqlite");
  // Once created, the staging copy is ours: whatever fails after that, it is removed again.
  bool created = false;
  std::vector<platform::NewFile> copies;
  auto staged = [&]() -> Status {
    TOLVANE_TRY(copy_privately(real, copy, copies));
    // The copy is ours, so it is checked on a writable connection, with the CHECK
    // constraints, and SQLite may bring in its log or roll back its journal there.
    TOLVANE_TRY(validate(copy, live, Candidate::own_copy));
    TOLVANE_TRY(copy_for_staging(copy, staging, created));
    TOLVANE_TRY(validate(staging, live, Candidate::own_copy));
    if (::chmod(staging.c_str(), 0600) != 0) return os_error(errno);
    // SQLite does not flush VACUUM INTO; the pending file must be whole before it is named.
    TOLVANE_TRY(platform::sync_file(staging));
    // The note of an earlier staging goes first: a note never names another backup than
    // the one pending, at worst there is none.
    const fs::path note = config_dir / kPendingSourceFile;
    if (::unlink(note.c_str()) != 0 && errno != ENOENT) return os_error(errno);
    if (::rename(staging.c_str(), (config_dir / kPendingRestoreFile).c_str()) != 0) return os_error(errno);
    TOLVANE_TRY(platform::sync_folder(config_dir));
    // Without the note the restore still applies; the start only cannot name its source.
    fs::path named = fs::absolute(source, ec);
    (void)platform::write_new_file(note, (ec ? source : named).string());
    return Status();
  }();
  copies.clear();
  for (std::string_view suffix : kSidecarSuffixes) ::unlink(with_suffix(copy, suffix).c_str());
  if (!staged && created) {
    ::unlink(staging.c_str());
    remove_journal(staging);
  }
  return staged;
}

Status cancel_pending_restore(const fs::path& config_dir) {
  if (::unlink((config_dir / kPendingRestoreFile).c_str()) != 0 && errno != ENOENT) return os_error(errno);
  ::unlink((config_dir / kPendingSourceFile).c_str());
  return {};
}

DataStatus read_data_status(const fs::path& config_dir) {
  return DataStatus{config_dir / kBackupsFolder, platform::entry_exists(config_dir / kPendingRestoreFile),
                    rejected_restore(), applied_restore()};
}

}  // namespace tolvane::data

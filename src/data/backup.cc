#include "data/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "data/database_file.h"
#include "data/startup.h"
#include "platform/files.h"

namespace tolvane::data {

namespace fs = std::filesystem;

namespace {

Error os_error(int code) { return fail(platform::system_error_text(code)); }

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
  TOLVANE_TRY(validate(source, live));

  const fs::path staging = unique_file(config_dir, "restore-validated", "sqlite");
  // Once created, the staging copy is ours: whatever fails after that, it is removed again.
  bool created = false;
  auto staged = [&]() -> Status {
    TOLVANE_TRY(copy_for_staging(source, staging, created));
    // The copy is ours: checked again with the CHECK constraints, which the read-only check
    // of the user's file cannot test.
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
    std::error_code ec;
    fs::path named = fs::absolute(source, ec);
    (void)platform::write_new_file(note, (ec ? source : named).string());
    return Status();
  }();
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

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

std::mutex rejected_mutex;
fs::path rejected_path;

void set_rejected(fs::path path) {
  std::lock_guard lock(rejected_mutex);
  rejected_path = std::move(path);
}

Error os_error(int code) { return fail(platform::system_error_text(code)); }

Status make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);  // 0777 before the umask
  if (ec) return os_error(ec.value());
  return {};
}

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
Status apply_restore(const fs::path& pending, const fs::path& database, const fs::path& backups) {
  TOLVANE_TRY(snapshot(database, unique_file(backups, "before-restore", "sqlite")));
  TOLVANE_TRY(checkpoint(database));
  for (std::string_view suffix : {"-wal", "-shm"}) {
    fs::path sidecar = database;
    sidecar += suffix;
    if (platform::entry_exists(sidecar) && ::unlink(sidecar.c_str()) != 0) return os_error(errno);
  }
  if (::rename(pending.c_str(), database.c_str()) != 0) return os_error(errno);
  return platform::sync_folder(database.parent_path());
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
  TOLVANE_TRY(make_folder(config_dir));
  const fs::path database = config_dir / kDatabaseFile;
  const fs::path pending = config_dir / kPendingRestoreFile;
  const fs::path backups = config_dir / kBackupsFolder;
  TOLVANE_TRY(make_folder(backups));

  if (platform::entry_exists(pending)) {
    if (Status valid = validate(pending, database); !valid) {
      TOLVANE_TRY(set_aside(pending, backups, valid.error()));
    } else {
      TOLVANE_TRY(apply_restore(pending, database, backups));
    }
  }

  if (!platform::entry_exists(database)) return {};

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

fs::path rejected_restore() {
  std::lock_guard lock(rejected_mutex);
  return rejected_path;
}

}  // namespace tolvane::data

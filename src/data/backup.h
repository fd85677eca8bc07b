// What the "Your data" settings do with the database file: restorable backups, the
// staged restore that the next start applies, and the status the section shows.
#pragma once

#include <filesystem>
#include <optional>

#include "data/startup.h"
#include "lib/result.h"

namespace tolvane::data {

struct DataStatus {
  std::filesystem::path backup_directory;  // "backups" in the configuration folder (may not exist)
  bool pending_restore = false;            // "pending-restore.sqlite" exists
  std::filesystem::path rejected_restore;  // a staged restore start-up moved aside, or empty
  std::optional<AppliedRestore> applied_restore;  // the restore this process's start-up applied
};

// A restorable copy of the configuration folder's database at `destination` (see
// `snapshot`): never over an existing file, owner-only, flushed to disk.
Status backup_database(const std::filesystem::path& config_dir, const std::filesystem::path& destination);

// Checks `source` against the live database, copies it into the configuration folder and
// makes the checked copy the pending restore (replacing one staged earlier), noting the
// source's path for the start that applies it. A source or a
// copy that fails its checks is never staged, and the live database is never touched.
Status stage_restore_file(const std::filesystem::path& config_dir, const std::filesystem::path& source);

// Deletes the pending restore; nothing pending is success.
Status cancel_pending_restore(const std::filesystem::path& config_dir);

// Creates nothing.
DataStatus read_data_status(const std::filesystem::path& config_dir);

}  // namespace tolvane::data

// Start-up preparation of the database file, run before the page can reach it.
#pragma once

#include <filesystem>
#include <optional>

#include "lib/result.h"

namespace tolvane::data {

// Creates the folder and "backups" (both owner-only), removes what writes killed in an
// earlier run left behind (the work files of unfinished copies, restore staging copies, the
// temporaries of exports and backups noted in "temporary-files"),
// applies a staged restore (after a "before-restore" copy of the database it replaces) and
// makes the one-time "before-schema-10-from-N" copy of a database about to be upgraded. An
// applied restore is reported by applied_restore() for the rest of the process. A staged
// restore that fails its checks is moved aside to backups/rejected-restore-<ns>.sqlite and
// start-up goes on; any other failure is returned and leaves the database and the staged
// file as they were.
Status prepare_startup(const std::filesystem::path& config_dir);

// Keeps the database and the preferences private to their owner: creates an empty
// "tolvane.db" with mode 0600 when there is none (SQLite would create it 0644, and its
// -wal and -shm files take the database's mode), and narrows an existing database, its
// sidecars and "privacy.json" to 0600. Run after prepare_startup, before the database opens.
Status make_data_private(const std::filesystem::path& config_dir);

// The path of the staged restore that start-up moved aside in this process, or empty.
std::filesystem::path rejected_restore();

// A staged restore that start-up applied in this process.
struct AppliedRestore {
  std::filesystem::path source;         // the backup the user chose; empty when not recorded
  std::filesystem::path previous_copy;  // the "before-restore" copy of the data it replaced
};

// What start-up restored in this process, or nullopt when it applied no restore.
std::optional<AppliedRestore> applied_restore();

}  // namespace tolvane::data

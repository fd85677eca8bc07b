// Start-up preparation of the database file, run before the page can reach it.
#pragma once

#include <filesystem>

#include "lib/result.h"

namespace tolvane::data {

// Applies a staged restore (a pending file that fails validation is moved aside to
// backups/rejected-restore-<ns>.sqlite and start-up goes on) and makes the one-time
// recovery copy of a database about to be upgraded.
Status prepare_startup(const std::filesystem::path& config_dir);

// The path of the staged restore that start-up moved aside in this process, or empty.
const std::filesystem::path& rejected_restore();

}  // namespace tolvane::data

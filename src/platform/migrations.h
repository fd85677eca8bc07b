// The schema migrations compiled into the program and the runner that applies them
// through the `migration_history` table in the same file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "platform/sqlite.h"

namespace tolvane::platform {

struct Migration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;
};

// The ten migrations in version order. Their texts never change once released:
// a changed text makes every database that applied it refuse to open.
std::span<const Migration> migrations();

// SHA-256 of a migration's SQL text, as stored in the history.
std::vector<std::uint8_t> migration_checksum(std::string_view sql);

// Refuses a history with a failed row, an unknown version or a changed checksum, then
// applies every missing migration in ascending order, each in its own transaction
// together with its history row.
Status apply_migrations(Database& db);

}  // namespace tolvane::platform

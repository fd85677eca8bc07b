/*
 * Applies the schema migrations compiled into the program to a SQLite database and records each
 * one in a migration_history table. apply_migrations creates that table if it is absent and reads
 * its rows in version order. It then refuses the database if any row is marked failed, names a
 * version outside 1 to 10, or holds a checksum other than the SHA-256 of the compiled text.
 * Otherwise it hands each missing migration, in ascending order, to apply_one. apply_one runs the
 * migration's SQL and inserts its history row inside one immediate transaction, so the two are
 * committed together. migrations() pairs kDescriptions and kMigrationSql by index into versions 1
 * to 10, once.
 */
#include "platform/migrations.h"

#include <sodium.h>

#include <array>
#include <chrono>

#include <fmt/format.h>

namespace tolvane::platform {

// The SQL texts, generated from migrations/*.sql.
extern const std::string_view kMigrationSql[10];

namespace {

// Entry i describes version i + 1 and must stay aligned with kMigrationSql[i].
constexpr std::string_view kDescriptions[10] = {
    "create initial schema",
    "add tasks, time_log, and project color",
    "add projects.icon_path for user-overridden app icons",
    "add briefings table for AI-synthesized project intelligence",
    "add weekly_briefs table for portfolio-wide AI digests",
    "add live_url to projects (homepage / deployed app link)",
    "persist project reviews and user decisions",
    "persist session checkpoints and deferred actions",
    "remember proposals set aside for later",
    "make timer changes atomic",
};

constexpr std::string_view kCreateHistory =
    "CREATE TABLE IF NOT EXISTS migration_history ("
    "version INTEGER PRIMARY KEY, "
    "description TEXT NOT NULL, "
    "installed_on TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, "
    "success INTEGER NOT NULL, "
    "checksum BLOB NOT NULL, "
    "execution_time INTEGER NOT NULL)";

struct Applied {
  std::int64_t version;
  bool success;
  std::vector<std::uint8_t> checksum;
};

Result<std::vector<Applied>> read_history(Database& db) {
  auto stmt = db.prepare("SELECT version, success, checksum FROM migration_history ORDER BY version");
  if (!stmt) return std::move(stmt).take_error();
  std::vector<Applied> rows;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    auto checksum = stmt->column(2);
    // A checksum stored as anything but a blob reads as empty, which never equals a 32-byte
    // digest, so apply_migrations then refuses that row as changed.
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&checksum);
    rows.push_back({stmt->column_int(0), stmt->column_int(1) != 0, bytes ? *bytes : std::vector<std::uint8_t>{}});
  }
  return rows;
}

Status apply_one(Database& db, const Migration& m) {
  auto started = std::chrono::steady_clock::now();
  // IMMEDIATE takes SQLite's write lock at the start, so no other connection writes between the
  // schema change and its history row.
  TOLVANE_TRY(db.exec("BEGIN IMMEDIATE"));
  auto rollback_with = [&](std::string message) -> Status {
    (void)db.exec("ROLLBACK");
    return fail(fmt::format("while executing migration {}: {}", m.version, message));
  };
  if (Status s = db.exec(m.sql); !s) return rollback_with(s.error());
  auto insert = db.prepare(
      "INSERT INTO migration_history (version, description, success, checksum, execution_time) "
      "VALUES (?1, ?2, 1, ?3, ?4)");
  if (!insert) return rollback_with(insert.error());
  // Measured before the insert, so the time covers BEGIN and the migration's SQL, stored in
  // nanoseconds.
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  Status bound = insert->bind(1, m.version);
  if (bound) bound = insert->bind(2, std::string(m.description));
  if (bound) bound = insert->bind(3, migration_checksum(m.sql));
  if (bound) bound = insert->bind(4, static_cast<std::int64_t>(elapsed.count()));
  if (!bound) return rollback_with(bound.error());
  if (auto done = insert->step(); !done) return rollback_with(done.error());
  // A failed COMMIT still goes through ROLLBACK, so the connection is not left inside an open
  // transaction.
  if (Status s = db.exec("COMMIT"); !s) return rollback_with(s.error());
  return {};
}

}  // namespace

std::span<const Migration> migrations() {
  // Version is the index plus one: version 1 sits at index 0, which apply_migrations relies on
  // when it looks up known[version - 1].
  static const auto list = [] {
    std::array<Migration, 10> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = Migration{static_cast<std::int64_t>(i + 1), kDescriptions[i], kMigrationSql[i]};
    }
    return out;
  }();
  return list;
}

std::vector<std::uint8_t> migration_checksum(std::string_view sql) {
  std::vector<std::uint8_t> digest(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(sql.data()), sql.size());
  return digest;
}

Status apply_migrations(Database& db) {
  TOLVANE_TRY(db.exec(kCreateHistory));
  auto history = read_history(db);
  if (!history) return std::move(history).take_error();
  const auto known = migrations();
  for (const Applied& row : *history) {
    if (!row.success) {
      return fail(fmt::format("Migration {} was only partly applied; this database cannot be opened.", row.version));
    }
    // For example, with ten known migrations a row for version 11 is refused here, before it could
    // index past the end of known.
    if (row.version < 1 || row.version > static_cast<std::int64_t>(known.size())) {
      return fail(fmt::format(
          "Migration {} was applied to this database but is unknown to this version of Tolvane.", row.version));
    }
    if (row.checksum != migration_checksum(known[static_cast<std::size_t>(row.version - 1)].sql)) {
      return fail(fmt::format("Migration {} was changed after it was applied to this database.", row.version));
    }
  }
  for (const Migration& m : known) {
    bool applied = false;
    for (const Applied& row : *history) applied = applied || row.version == m.version;
    // The first failure stops the loop; migrations committed before it stay applied, and later
    // ones are tried on the next run.
    if (!applied) TOLVANE_TRY(apply_one(db, m));
  }
  return {};
}

}  // namespace tolvane::platform

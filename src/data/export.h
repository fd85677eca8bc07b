// The readable export: one JSON document with every row of the twelve tables.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/sqlite.h"

namespace tolvane::data {

// The tables in the order they are read, which decides whose failure is reported first.
inline constexpr std::string_view EXPORT_TABLES[] = {
    "projects",       "tasks",           "milestones",        "activity_log",
    "time_log",       "briefings",       "weekly_briefs",     "project_reviews",
    "project_decisions", "project_session_state", "task_deferrals", "proposal_deferrals",
};

// The document of `db`, read in one transaction: {"format": "tolvane-export", "tables":
// {table: [row, ...]}, "version": 1}, every object's keys in byte order, two-space
// indentation, no trailing newline. Integers, reals (shortest exact form; an infinity as
// null), text and null keep their type; text is written as UTF-8 with only quotes, backslashes and control
// characters escaped (\n, \r, \t by name, the others as \u00XX). Fails with SQLite's text,
// or a sentence naming the table when a value is binary.
Result<std::string> export_document(platform::Database& db);

// Writes the export of the database at `database` to `destination`: mode 0600, written as
// it is read into an unnamed file in its folder, flushed, and linked in under its name only
// once everything was read and written (see platform::PartialFile). A failure to read is
// reported before any failure to write. An existing destination is refused with the file
// system's text and left unchanged; a failure or a killed process leaves nothing in the
// folder (where its disk has no unnamed files, the next start removes what a kill left,
// see temporary_notes).
Status export_database(const std::filesystem::path& database, const std::filesystem::path& destination);

}  // namespace tolvane::data

#include "data/commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "data/backup.h"
#include "data/database_file.h"
#include "data/export.h"

namespace tolvane::data {

namespace {

Result<std::filesystem::path> config_folder(const App& app) {
  if (app.config_dir.empty()) return fail("The configuration folder could not be found.");
  return app.config_dir;
}

// ISO-8601 in UTC with milliseconds, as the page writes its own times ("2025-06-15T12:00:00.000Z").
std::string iso_time(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

Result<Json> null_or(Status status) {
  if (!status) return std::move(status).take_error();
  return Json(nullptr);
}

// Whether `name` ends in `extension` (".sqlite"), in any case, as the save dialog's filter
// matches it.
bool has_extension(std::string_view name, std::string_view extension) {
  return name.size() > extension.size() &&
         std::equal(extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

// The page may call the copy commands with any path, and any file the program writes there
// under a name another program acts on (a shell's profile, an autostart entry) would be
// read as its input. So a copy is written only under a name of its own kind, the one the
// save dialog gives it, and never as a hidden file.
Status check_chosen_name(const std::filesystem::path& destination, std::string_view extension,
                         std::string_view wrong_extension) {
  const std::string name = destination.filename().string();
  if (name.starts_with('.')) return fail("Choose a file name that does not start with a dot.");
  if (!has_extension(name, extension)) return fail(std::string(wrong_extension));
  return {};
}

// A path from the page as the system will take it: absolute, since the program's own working
// folder means nothing to the user, and without a NUL character, at which the system's name
// would end while the checks here read on to another one ("x.sh\0.sqlite").
Result<std::filesystem::path> chosen_path(const std::string& text) {
  if (text.find('\0') != std::string::npos) return fail("Choose a path without NUL characters.");
  std::filesystem::path path(text);
  if (!path.is_absolute()) return fail("Choose a full path, one that starts with /.");
  return path;
}

}  // namespace

Result<Json> data_status(const Args&, App& app) {
  auto folder = config_folder(app);
  if (!folder) return std::move(folder).take_error();
  DataStatus status = read_data_status(*folder);
  Json rejected = status.rejected_restore.empty() ? Json(nullptr) : Json(status.rejected_restore.string());
  Json applied(nullptr);
  if (status.applied_restore) {
    const AppliedRestore& restore = *status.applied_restore;
    applied = Json{{"source", restore.source.empty() ? Json(nullptr) : Json(restore.source.string())},
                   {"previous_copy", restore.previous_copy.string()}};
  }
  return Json{{"backup_directory", status.backup_directory.string()},
              {"pending_restore", status.pending_restore},
              {"rejected_restore", rejected},
              {"applied_restore", std::move(applied)},
              {"started_at", iso_time(app.started)}};
}

Result<Json> backup_data(const Args& args, App& app) {
  auto folder = config_folder(app);
  if (!folder) return std::move(folder).take_error();
  auto destination = chosen_path(args.text("destination"));
  if (!destination) return std::move(destination).take_error();
  TOLVANE_TRY(check_chosen_name(*destination, ".sqlite", "Choose a file name ending in .sqlite for a backup."));
  return null_or(backup_database(*folder, *destination));
}

Result<Json> export_data(const Args& args, App& app) {
  auto folder = config_folder(app);
  if (!folder) return std::move(folder).take_error();
  auto destination = chosen_path(args.text("destination"));
  if (!destination) return std::move(destination).take_error();
  TOLVANE_TRY(check_chosen_name(*destination, ".json", "Choose a file name ending in .json for an export."));
  return null_or(export_database(*folder / kDatabaseFile, *destination));
}

Result<Json> stage_restore(const Args& args, App& app) {
  auto folder = config_folder(app);
  if (!folder) return std::move(folder).take_error();
  auto source = chosen_path(args.text("source"));
  if (!source) return std::move(source).take_error();
  return null_or(stage_restore_file(*folder, *source));
}

Result<Json> cancel_restore(const Args&, App& app) {
  auto folder = config_folder(app);
  if (!folder) return std::move(folder).take_error();
  return null_or(cancel_pending_restore(*folder));
}

Result<Json> restart_app(const Args&, App& app) {
  // The restart replaces this process, so on success nothing is ever answered.
  if (app.restart) app.restart();
  return fail("Tolvane could not restart itself. Quit and open it again.");
}

}  // namespace tolvane::data

/*
 * Serves the update check and the update install. Both start from updater(app.config), whose
 * result is an error for a bad configuration, empty when the build has no endpoint, or a client.
 * The install keeps a fixed order: the executable's replaceability, a fresh check of the offer, a
 * recovery copy of the database, then install_release. A failure at any step returns before the
 * next one.
 */
#include "updates/commands.h"

#include <fmt/format.h>

#include "data/backup.h"
#include "data/database_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "updates/updater.h"

namespace tolvane::updates {

namespace fs = std::filesystem;

namespace {

// Version and notes are null when no release is offered; notes are also null for a release that
// has none.
Json status_json(bool configured, const std::optional<Release>& release) {
  Json notes = release && release->notes ? Json(*release->notes) : Json(nullptr);
  return Json{{"configured", configured},
              {"version", release ? Json(release->version) : Json(nullptr)},
              {"notes", std::move(notes)}};
}

}  // namespace

Result<Json> check_updates(const Args& args, App& app) {
  auto client = updater(app.config);
  if (!client) return std::move(client).take_error();
  if (!*client) return status_json(false, std::nullopt);
  // Returns before check_release, so no request is made, though updater above has already
  // validated the configuration.
  if (args.optional_bool("configuredOnly").value_or(false)) return status_json(true, std::nullopt);
  auto release = check_release(**client, app.config.version);
  if (!release) return fail(fmt::format("Could not check for updates: {}", release.error()));
  return status_json(true, *release);
}

Result<Json> install_update(const Args& args, App& app) {
  return install_update_into(args.text("version"), app, running_executable());
}

Result<Json> install_update_into(std::string_view version, App& app, const Result<fs::path>& executable) {
  auto client = updater(app.config);
  if (!client) return std::move(client).take_error();
  if (!*client) return fail("Updates are not configured in this build.");
  // A copy the user cannot replace (a system package's) is never downloaded for: its
  // package manager updates it.
  if (executable) TOLVANE_TRY(check_replaceable(*executable));

  // The endpoint is asked again: the install acts on what it offers now.
  auto release = check_release(**client, app.config.version);
  if (!release) return std::move(release).take_error();
  if (!*release) return fail("This update is no longer offered.");
  // An exact string match: "0.2.0" chosen and "0.2" offered is refused.
  if ((*release)->version != version) return fail("The available update changed. Check again before installing.");

  // A recovery copy of the database before anything is downloaded; without it, no update.
  if (app.config_dir.empty()) return fail("The configuration folder could not be found.");
  fs::path backups = app.config_dir / data::kBackupsFolder;
  std::error_code ec;
  fs::create_directories(backups, ec);
  if (ec) return fail(platform::system_error_text(ec.value()));
  // Named by the current time in milliseconds, for example before-update-123.sqlite.
  TOLVANE_TRY(data::backup_database(app.config_dir, backups / fmt::format("before-update-{}.sqlite", now_ms())));

  // A failure to locate the executable is reported only here, after the recovery copy, under the
  // same "Update installation failed" message.
  Status installed = executable ? install_release(**client, **release, app.config.version, *executable) : Status(fail(executable.error()));
  if (!installed) return fail(fmt::format("Update installation failed: {}", installed.error()));
  return Json(nullptr);
}

}  // namespace tolvane::updates

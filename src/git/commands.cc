/*
 * Serves the git module's native commands: both status commands share one helper that reads the
 * status through app.git_cache and converts it to JSON, and the refresh always forces a fresh
 * read.
 */
#include "git/commands.h"

#include "git/git_cache.h"
#include "git/remote.h"
#include "git/status.h"

namespace tolvane::git {

namespace {

Result<Json> status_reply(const std::string& folder, bool force_refresh, App& app) {
  auto status = git::get_git_status(folder, force_refresh, app.git_cache);
  if (!status) return std::move(status).take_error();
  return to_json(*status);
}

}  // namespace

Result<Json> get_git_status(const Args& args, App& app) {
  return status_reply(args.text("path"), args.optional_bool("forceRefresh").value_or(false), app);
}

Result<Json> refresh_git_status(const Args& args, App& app) { return status_reply(args.text("path"), true, app); }

Result<Json> get_git_remote_url(const Args& args, App&) {
  auto url = remote_url(args.text("path"));
  // A folder with no URL gives JSON null, never an error.
  return url ? Json(*url) : Json(nullptr);
}

}  // namespace tolvane::git

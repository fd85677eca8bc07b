#include "git/commands.h"

#include <algorithm>

#include "activity/snapshot.h"
#include "git/git_cache.h"
#include "git/remote.h"
#include "git/status.h"

namespace tolvane::git {

namespace {

constexpr std::uint64_t kDefaultRecentFiles = 8;
constexpr std::uint64_t kMostRecentFiles = 100;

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
  return url ? Json(*url) : Json(nullptr);
}

Result<Json> list_recent_files(const Args& args, App& app) {
  std::uint64_t limit = std::min(args.optional_whole("limit").value_or(kDefaultRecentFiles), kMostRecentFiles);
  auto snapshot = activity::take_snapshot(args.text("path"), app.runtime);
  if (!snapshot) return std::move(snapshot).take_error();
  Json files = Json::array();
  for (const activity::ObservedFile& file : snapshot->files) {
    if (files.size() >= limit) break;
    files.push_back({
        {"path", file.path},
        {"uncommitted", !file.status.empty()},
        {"modified_iso", file.modified_at_ms ? Json(std::to_string(*file.modified_at_ms)) : Json(nullptr)},
    });
  }
  return files;
}

}  // namespace tolvane::git

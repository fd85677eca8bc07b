#include "activity/commands.h"

#include <algorithm>

#include "activity/change_context.h"
#include "activity/snapshot.h"

namespace tolvane::activity {

namespace {

constexpr std::uint64_t kDefaultRecentFiles = 8;
constexpr std::uint64_t kMostRecentFiles = 100;

}  // namespace

Result<Json> get_project_snapshot(const Args& args, App& app) {
  auto snapshot = take_snapshot(args.text("path"), app.runtime);
  if (!snapshot) return std::move(snapshot).take_error();
  return to_json(*snapshot);
}

Result<Json> read_change_context(const Args& args, App& app) {
  auto context = activity::read_change_context(args.text("path"), app.runtime);
  if (!context) return std::move(context).take_error();
  return to_json(*context);
}

Result<Json> list_recent_files(const Args& args, App& app) {
  std::uint64_t limit = std::min(args.optional_whole("limit").value_or(kDefaultRecentFiles), kMostRecentFiles);
  auto snapshot = take_snapshot(args.text("path"), app.runtime);
  if (!snapshot) return std::move(snapshot).take_error();
  Json files = Json::array();
  for (const ObservedFile& file : snapshot->files) {
    if (files.size() >= limit) break;
    files.push_back({
        {"path", file.path},
        {"uncommitted", !file.status.empty()},
        {"modified_iso", file.modified_at_ms ? Json(std::to_string(*file.modified_at_ms)) : Json(nullptr)},
    });
  }
  return files;
}

}  // namespace tolvane::activity

#include "activity/commands.h"

#include "activity/change_context.h"
#include "activity/snapshot.h"

namespace tolvane::activity {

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

}  // namespace tolvane::activity

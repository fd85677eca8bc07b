#include "assistant_sessions/commands.h"

#include "assistant_sessions/local_activity.h"
#include "privacy/privacy.h"

namespace tolvane::assistant_sessions {

Result<Json> get_assistant_activity(const Args& args, App& app) {
  // Nothing of the history, the environment or the project is looked at before this check.
  auto privacy = privacy::read(app.config_dir);
  if (!privacy) return std::move(privacy).take_error();
  if (!privacy->assistant_history) {
    return fail(
        "Local assistant history is off. Enable it in Settings → Privacy to read this project's Claude Code and "
        "Codex conversations.");
  }
  auto activity = inspect_local_activity(app.runtime, args.text("projectPath"), args.optional_text("sessionId"));
  if (!activity) return std::move(activity).take_error();
  return to_json(*activity);
}

}  // namespace tolvane::assistant_sessions

/*
 * Finds the assistants' history folders from the environment, then runs history reads as blocking
 * work under a deadline. A process-wide counter caps how many reads may run at once. The counter
 * is released when a read actually ends, not when the caller stops waiting.
 * `inspect_local_activity` resolves the roots, then hands `read_activity` to `run_history_read`.
 */
#include "assistant_sessions/local_activity.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>

#include "assistant_sessions/read_activity.h"

namespace tolvane::assistant_sessions {

namespace {

// Reads of the history that have started and not yet ended, across all calls.
std::atomic<int> reads_running{0};

// An unset or empty variable gives nothing, so an empty CODEX_HOME or CLAUDE_CONFIG_DIR falls back
// to the folder under HOME.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

Result<std::vector<HistoryRoot>> history_roots() {
  auto home = environment("HOME");
  // HOME is required even when both overrides are set.
  if (!home) return fail("The home folder is unavailable.");
  const std::filesystem::path home_folder(*home);
  const auto codex_home = environment("CODEX_HOME");
  const auto claude_folder = environment("CLAUDE_CONFIG_DIR");
  // For example, CODEX_HOME=/x gives /x/sessions, while with no override Claude Code's root is
  // HOME/.claude/projects. Codex always comes first.
  return std::vector<HistoryRoot>{
      {"codex", (codex_home ? std::filesystem::path(*codex_home) : home_folder / ".codex") / "sessions"},
      {"claude", (claude_folder ? std::filesystem::path(*claude_folder) : home_folder / ".claude") / "projects"},
  };
}

Result<AssistantActivity> run_history_read(Runtime& runtime, std::function<Result<AssistantActivity>()> read,
                                           std::chrono::milliseconds deadline) {
  // fetch_add returns the count before this read. If the limit is already reached, the slot is
  // given back and the caller gets the timeout message.
  if (reads_running.fetch_add(1) >= HISTORY_READS_RUNNING_LIMIT) {
    reads_running.fetch_sub(1);
    return fail(std::string(HISTORY_READ_TIMEOUT));
  }
  std::future<Result<AssistantActivity>> future;
  try {
    future = runtime.run_blocking([read = std::move(read)]() -> Result<AssistantActivity> {
      struct Done {
        // The decrement runs when the task ends, including when `read` throws.
        ~Done() { reads_running.fetch_sub(1); }
      } done;
      return read();
    });
  } catch (const std::exception& e) {
    // If scheduling throws, the task never runs and its destructor never fires, so the slot is
    // released here.
    reads_running.fetch_sub(1);
    return fail(e.what());
  }
  // A read that does not end in time goes on in the background and is forgotten.
  if (future.wait_for(deadline) != std::future_status::ready) return fail(std::string(HISTORY_READ_TIMEOUT));
  try {
    // get() rethrows any exception from `read`, which becomes a failure here.
    return future.get();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

Result<AssistantActivity> inspect_local_activity(Runtime& runtime, const std::string& project_path,
                                                 const std::optional<std::string>& session_id) {
  auto roots = history_roots();
  if (!roots) return std::move(roots).take_error();
  // The project path, roots and id are copied into the task, because a timed-out read may outlive
  // this call.
  return run_history_read(runtime, [project_path, roots = std::move(*roots), session_id] {
    return read_activity(project_path, roots, session_id);
  });
}

}  // namespace tolvane::assistant_sessions

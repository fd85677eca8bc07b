// The body of `get_assistant_activity` after the privacy check: where the assistants keep
// their histories, and the read on the blocking pool under one outer deadline.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant_sessions/activity.h"
#include "assistant_sessions/discovery.h"
#include "lib/result.h"
#include "lib/runtime.h"

namespace tolvane::assistant_sessions {

// The whole read is given this long; the budgets inside it add up to about ten seconds.
inline constexpr std::chrono::milliseconds HISTORY_READ_DEADLINE{15000};
// Reads still running past their deadline hold a blocking-pool thread each; once this
// many are running, new calls are refused instead of queueing behind them.
inline constexpr int HISTORY_READS_RUNNING_LIMIT = 4;
inline constexpr std::string_view HISTORY_READ_TIMEOUT =
    "Reading the local assistant history took too long; a history folder may not be responding.";

// ("codex", $CODEX_HOME/sessions) then ("claude", $CLAUDE_CONFIG_DIR/projects); an unset or
// empty variable means ".codex" / ".claude" in the home folder. Fails with "The home folder
// is unavailable." when HOME is unset or empty.
Result<std::vector<HistoryRoot>> history_roots();

// Runs `read` on the blocking pool and waits for it at most `deadline`. A read that ends
// with an exception gives its description; one that does not end in time, or a call made
// while HISTORY_READS_RUNNING_LIMIT reads are still running, gives HISTORY_READ_TIMEOUT.
Result<AssistantActivity> run_history_read(Runtime& runtime, std::function<Result<AssistantActivity>()> read,
                                           std::chrono::milliseconds deadline = HISTORY_READ_DEADLINE);

// history_roots, then read_activity through run_history_read.
Result<AssistantActivity> inspect_local_activity(Runtime& runtime, const std::string& project_path,
                                                 const std::optional<std::string>& session_id);

}  // namespace tolvane::assistant_sessions

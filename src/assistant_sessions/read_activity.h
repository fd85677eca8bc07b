// The whole history read for one project: discovery, selection, the selected session.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "assistant_sessions/activity.h"
#include "assistant_sessions/discovery.h"
#include "lib/result.h"

namespace tolvane::assistant_sessions {

// Blocking; bounded by the discovery budgets and one 4 MiB read. Without `session_id` the
// newest matching session is read (none when nothing matched). Fails with one sentence when
// the project folder is not a directory, when `session_id` is not among the listed
// sessions, or when the selected file cannot be opened or read.
Result<AssistantActivity> read_activity(const std::string& project_path, std::span<const HistoryRoot> roots,
                                        const std::optional<std::string>& session_id,
                                        const DiscoveryLimits& limits = {});

}  // namespace tolvane::assistant_sessions

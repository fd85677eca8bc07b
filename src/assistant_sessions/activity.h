// The records of the assistant history reader and their JSON form. Only these leave the
// native side; a session file's path stays in `Candidate`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvane::assistant_sessions {

// One matching session of a project, as the viewer lists it.
struct SessionSummary {
  std::string id;        // "{provider}:{file stem}"
  std::string provider;  // "codex" or "claude"
  std::string source;    // "VS Code" or "Local session"
  std::optional<std::string> started_at;  // the metadata's "timestamp", unparsed
  std::uint64_t modified_at_ms = 0;
  bool operator==(const SessionSummary&) const = default;
};

// A SessionSummary plus the file it came from.
struct Candidate {
  SessionSummary summary;
  std::filesystem::path path;
};

// One message, tool action or tool result of the selected session.
struct AssistantEntry {
  std::string id;
  std::optional<std::string> timestamp;
  std::string kind;  // "user", "assistant", "action" or "result"
  std::string title;
  std::string text;  // capped and masked
  std::optional<std::string> status;
  bool operator==(const AssistantEntry&) const = default;
};

// Whether one assistant's history could be searched: "not_found", "available", "partial".
struct HistorySource {
  std::string provider;
  std::string state;
  bool operator==(const HistorySource&) const = default;
};

// The result of `get_assistant_activity`.
struct AssistantActivity {
  std::uint64_t checked_at_ms = 0;
  std::vector<SessionSummary> sessions;  // newest first, at most 20
  std::optional<std::string> selected_session_id;
  std::vector<AssistantEntry> entries;  // oldest first, at most 120
  std::vector<std::string> warnings;
  std::vector<HistorySource> sources;  // Codex first, then Claude Code
};

nlohmann::ordered_json to_json(const SessionSummary& session);
nlohmann::ordered_json to_json(const AssistantEntry& entry);
nlohmann::ordered_json to_json(const HistorySource& source);
// Every member present; text-or-null members as null when they have no value.
nlohmann::ordered_json to_json(const AssistantActivity& activity);

}  // namespace tolvane::assistant_sessions

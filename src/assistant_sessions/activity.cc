/*
 * Turns the assistant history records into ordered JSON for the front end, with keys kept in the
 * order written here; optional text becomes JSON null, and each list is built item by item through
 * the matching to_json overload.
 */
#include "assistant_sessions/activity.h"

namespace tolvane::assistant_sessions {

namespace {

using Json = nlohmann::ordered_json;

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Finds to_json for T by argument-dependent lookup when instantiated, so each element type needs
// an overload in this namespace; an empty vector gives [].
template <class T>
Json list(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

Json to_json(const SessionSummary& s) {
  return Json{{"id", s.id},
              {"provider", s.provider},
              {"source", s.source},
              {"started_at", text_or_null(s.started_at)},
              {"modified_at_ms", s.modified_at_ms}};
}

Json to_json(const AssistantEntry& e) {
  return Json{{"id", e.id},       {"timestamp", text_or_null(e.timestamp)},
              {"kind", e.kind},   {"title", e.title},
              {"text", e.text},   {"status", text_or_null(e.status)}};
}

Json to_json(const HistorySource& s) { return Json{{"provider", s.provider}, {"state", s.state}}; }

Json to_json(const AssistantActivity& a) {
  // Warnings are plain strings with no to_json overload, so they are pushed directly instead of
  // going through list.
  Json warnings = Json::array();
  for (const std::string& w : a.warnings) warnings.push_back(w);
  return Json{{"checked_at_ms", a.checked_at_ms},
              {"sessions", list(a.sessions)},
              {"selected_session_id", text_or_null(a.selected_session_id)},
              {"entries", list(a.entries)},
              {"warnings", std::move(warnings)},
              {"sources", list(a.sources)}};
}

}  // namespace tolvane::assistant_sessions

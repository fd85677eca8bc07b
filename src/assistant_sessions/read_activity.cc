/*
 * Reads one project's assistant history. It checks the project folder, lists the matching
 * sessions, picks one and reads it into an AssistantActivity. The session list and sources come
 * from discover_sessions and the entries from read_session. Warnings from both are merged, with
 * discovery's first.
 */
#include "assistant_sessions/read_activity.h"

#include <sys/stat.h>

#include "assistant_sessions/session_reader.h"
#include "platform/clock.h"

namespace tolvane::assistant_sessions {

namespace {

// A project's folder cannot be pointed elsewhere from the program, so the sentence says
// where the folder must be, and what a folder kept elsewhere can become.
std::string project_unavailable(const std::string& project_path) {
  return "The project folder is unavailable. Move it back to " + project_path +
         " before reading assistant history; a project's folder cannot be changed, but a folder kept elsewhere "
         "can be added as a new project.";
}
constexpr std::string_view SESSION_UNAVAILABLE =
    "This conversation is no longer available in the project's recent local history.";

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<AssistantActivity> read_activity(const std::string& project_path, std::span<const HistoryRoot> roots,
                                        const std::optional<std::string>& session_id,
                                        const DiscoveryLimits& limits) {
  // Checked before any discovery, so a missing or moved project fails at once. stat follows links,
  // so a link to a directory passes.
  if (!is_directory(project_path)) return fail(project_unavailable(project_path));
  // One matcher is shared by discovery and the session read, so the answers it remembers are
  // reused.
  ProjectMatcher project(project_path);
  Discovery found = discover_sessions(project, roots, limits);

  const Candidate* selected = nullptr;
  if (!session_id) {
    // With no id, the first candidate is taken. If there are none, the activity comes back without
    // entries or a selected id.
    if (!found.candidates.empty()) selected = &found.candidates.front();
  } else {
    for (const Candidate& c : found.candidates) {
      if (c.summary.id == *session_id) {
        selected = &c;
        break;
      }
    }
    // An id that is not in the list fails; the code never falls back to another session.
    if (!selected) return fail(std::string(SESSION_UNAVAILABLE));
  }

  AssistantActivity activity;
  activity.warnings = std::move(found.warnings);
  if (selected) {
    auto read = read_session(selected->path, selected->summary.provider, project);
    // A failed read drops the whole activity, session list included.
    if (!read) return std::move(read).take_error();
    activity.entries = std::move(read->entries);
    for (std::string& w : read->warnings) activity.warnings.push_back(std::move(w));
    activity.selected_session_id = selected->summary.id;
  }
  activity.checked_at_ms = static_cast<std::uint64_t>(now_ms());
  activity.sessions.reserve(found.candidates.size());
  // Summaries are moved out only after selected's fields have been used, since selected points
  // into found.candidates.
  for (Candidate& c : found.candidates) activity.sessions.push_back(std::move(c.summary));
  activity.sources = std::move(found.sources);
  return activity;
}

}  // namespace tolvane::assistant_sessions

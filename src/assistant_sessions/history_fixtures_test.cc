/*
 * Implements the history fixtures: JSONL writing, setting file times, and record builders in the
 * shapes Codex and Claude Code write. The builders use fixed timestamps and metadata, so the tests
 * can expect exact ids, labels and start times. Tests merge extra members into these records, or
 * overwrite single fields, to make the variants they need.
 */
#include "assistant_sessions/history_fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace tolvane::assistant_sessions::fixtures {

void write_jsonl(const std::filesystem::path& path, const std::vector<Json>& records) {
  std::string text;
  // Each record is dumped compact and followed by a line feed, so one value stays on one line. No
  // records gives an empty file.
  for (const Json& r : records) text += r.dump() + "\n";
  testing::write_file(path, text);
}

// The path itself is changed, not a link's target. Both access and modification times get the same
// value.
void set_modified_ms(const std::filesystem::path& path, std::int64_t ms) {
  struct timespec times[2];
  // The milliseconds are split into seconds and nanoseconds: 1'700'000'009'123 gives tv_sec
  // 1'700'000'009 and tv_nsec 123'000'000.
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

Json codex_meta(const std::string& cwd, const std::string& id, const std::string& source) {
  // The payload's timestamp (…58.000Z) differs from the line's (…58.123Z), and discovery tests
  // expect the payload's as the start time. `source` sets the session's label.
  return Json{{"timestamp", "2025-06-01T09:59:58.123Z"},
              {"type", "session_meta"},
              {"payload",
               {{"id", id},
                {"timestamp", "2025-06-01T09:59:58.000Z"},
                {"cwd", cwd},
                {"originator", "codex_cli_rs"},
                {"cli_version", "0.40.0"},
                {"instructions", nullptr},
                {"source", source},
                {"git", {{"commit_hash", "4f1c2e"}, {"branch", "main"}}}}}};
}

Json codex_turn_context(const std::string& cwd) {
  return Json{{"timestamp", "2025-06-01T10:00:00Z"},
              {"type", "turn_context"},
              {"payload", {{"cwd", cwd}, {"approval_policy", "on-request"}, {"model", "gpt-5-codex"}}}};
}

Json codex_response_message(const std::string& role, const std::string& text, const std::string& timestamp) {
  // User text goes in an "input_text" block; any other role uses "output_text".
  const char* block = role == "user" ? "input_text" : "output_text";
  return Json{{"timestamp", timestamp},
              {"type", "response_item"},
              {"payload",
               {{"type", "message"}, {"role", role}, {"content", Json::array({{{"type", block}, {"text", text}}})}}}};
}

Json codex_item(const Json& item, const std::string& timestamp) {
  return Json{{"timestamp", timestamp},
              {"type", "event_msg"},
              {"payload", {{"type", "item_completed"}, {"thread_id", "t1"}, {"turn_id", "u1"}, {"item", item}}}};
}

Json claude_record(const std::string& type, const std::string& uuid, const std::string& cwd, const Json& content,
                   const std::string& timestamp) {
  // A user line carries only role and content; any other type gets a full assistant message.
  Json message = type == "user" ? Json{{"role", "user"}, {"content", content}}
                                : Json{{"id", "msg_01"}, {"type", "message"}, {"role", "assistant"},
                                       {"model", "claude-sonnet-4-5"}, {"content", content}};
  // "cwd" and "isSidechain" sit at the top level of the record, where the tests read and override
  // them.
  return Json{{"parentUuid", nullptr}, {"isSidechain", false}, {"userType", "external"}, {"cwd", cwd},
              {"sessionId", "5d1c"},   {"version", "2.0.14"},  {"gitBranch", "main"},    {"type", type},
              {"message", message},    {"uuid", uuid},         {"timestamp", timestamp}};
}

}  // namespace tolvane::assistant_sessions::fixtures

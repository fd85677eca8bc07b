// The tail window of a session history: every line one JSON record, read by the Codex or
// the Claude Code branch into conversation and action entries.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "assistant_sessions/previews.h"
#include "assistant_sessions/session_reader.h"
#include "fuzz/check.h"
#include "fuzz/framing.h"

using namespace tolvane;
using namespace tolvane::assistant_sessions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::HistoryInput in = fuzz::read_history({reinterpret_cast<const char*>(data), size});
  ProjectMatcher project(in.project);
  SessionEntries read = parse_window(in.bytes, in.cut, in.codex ? "codex" : "claude", project);

  FUZZ_CHECK(read.entries.size() <= ENTRY_LIMIT);
  FUZZ_CHECK(!read.warnings.empty() || !read.entries.empty());
  std::set<std::string_view> ids;
  for (const AssistantEntry& entry : read.entries) {
    FUZZ_CHECK(ids.insert(entry.id).second);
    FUZZ_CHECK(entry.kind == "user" || entry.kind == "assistant" || entry.kind == "action" || entry.kind == "result");
    std::size_t characters = 0;
    for (unsigned char c : entry.text) characters += (c & 0xC0) != 0x80;
    FUZZ_CHECK(characters <= ENTRY_TEXT_LIMIT + SHORTENED_MARKER.size());
  }
  // What the page receives.
  (void)to_json(AssistantActivity{0, {}, std::nullopt, read.entries, read.warnings, {}})
      .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return 0;
}

#include "assistant_sessions/session_reader.h"

#include <gtest/gtest.h>

#include "assistant_sessions/history_fixtures.h"
#include "fuzz/framing.h"
#include "fuzz/seeds.h"
#include "tests/support/secret_samples.h"
#include "tests/support/temp_dir.h"

namespace tolvane::assistant_sessions {
namespace {

using fixtures::Json;
using namespace fixtures;

constexpr std::size_t MiB = 1024 * 1024;

std::string lines(const std::vector<Json>& records) {
  std::string out;
  for (const Json& r : records) out += r.dump() + "\n";
  return out;
}

// id | kind | title | text | status, one line per entry: compact to compare.
std::vector<std::string> summary(const std::vector<AssistantEntry>& entries) {
  std::vector<std::string> out;
  for (const AssistantEntry& e : entries) {
    out.push_back(e.id + " | " + e.kind + " | " + e.title + " | " + e.text + " | " + (e.status ? *e.status : "null"));
  }
  return out;
}

class SessionReader : public ::testing::Test {
 protected:
  SessionReader() : project_dir((dir / "project").string()), other_dir((dir / "other").string()), matcher(project_dir) {
    std::filesystem::create_directories(project_dir);
    std::filesystem::create_directories(other_dir);
    matcher = ProjectMatcher(project_dir);
  }
  SessionEntries parse(const std::string& window, std::string_view provider, bool cut = false) {
    fuzz::keep_seed("history_window", fuzz::frame_history(provider, cut, project_dir, window));
    if (!cut) fuzz::keep_seed("history_head", fuzz::frame_history(provider, false, project_dir, window));
    return parse_window(window, cut, provider, matcher);
  }

  testing::TempDir dir;
  std::string project_dir, other_dir;
  ProjectMatcher matcher;
};

Json fn_call(const std::string& name, const std::string& call_id, const Json& arguments) {
  return Json{{"timestamp", "2025-06-01T10:00:01Z"},
              {"type", "response_item"},
              {"payload", {{"type", "function_call"}, {"name", name}, {"arguments", arguments}, {"call_id", call_id}}}};
}

Json fn_output(const std::string& call_id, const Json& output) {
  return Json{{"timestamp", "2025-06-01T10:00:02Z"},
              {"type", "response_item"},
              {"payload", {{"type", "function_call_output"}, {"call_id", call_id}, {"output", output}}}};
}

TEST_F(SessionReader, CodexResponseItemsBecomeEntries) {
  Json analysis = codex_response_message("assistant", "thinking out loud");
  analysis["payload"]["phase"] = "analysis";
  Json system = codex_response_message("assistant", "system text");
  system["payload"]["role"] = "system";
  Json with_id = codex_response_message("assistant", "Done: tests pass.");
  with_id["payload"]["id"] = "msg_7";
  Json custom = Json{{"timestamp", "2025-06-01T10:00:03Z"},
                     {"type", "response_item"},
                     {"payload",
                      {{"type", "custom_tool_call"}, {"name", "apply_patch"}, {"call_id", "call_3"},
                       {"input", "*** Begin Patch\n*** Update File: a.rs\n*** End Patch"}}}};
  Json reasoning = Json{{"timestamp", "2025-06-01T10:00:03Z"},
                        {"type", "response_item"},
                        {"payload", {{"type", "reasoning"}, {"summary", Json::array()}, {"encrypted_content", "x"}}}};
  Json token_count = Json{{"timestamp", "2025-06-01T10:00:04Z"},
                          {"type", "event_msg"},
                          {"payload", {{"type", "token_count"}, {"info", nullptr}}}};
  std::string window = lines({
      codex_meta(project_dir),
      codex_turn_context(project_dir),
      codex_response_message("user", "<environment_context>\n  <cwd>/p</cwd>\n</environment_context>"),
      codex_response_message("user", "Fix the failing test", "2025-06-01T10:00:00.5Z"),
      reasoning,
      analysis,
      system,
      fn_call("shell", "call_1", R"({"command":["bash","-lc","ls"],"workdir":"/p"})"),
      fn_output("call_1", "Cargo.toml\nsrc"),
      fn_call("shell", "call_2", R"({"cmd":"cargo test","yield_time_ms":1000})"),
      // The output as Codex writes it for a shell call: JSON text with the output and its exit code.
      fn_output("call_2", R"({"output":"running 3 tests\ntest result: FAILED","metadata":{"exit_code":101,"duration_seconds":2.5}})"),
      custom,
      fn_output("call_3", R"({"output":"","metadata":{"exit_code":0}})"),
      fn_output("call_4", R"({"output":"no exit code"})"),
      fn_output("call_5", R"({"stdout":"not the shape of an output"})"),
      token_count,
      with_id,
  });
  SessionEntries read = parse(window, "codex");
  EXPECT_EQ(summary(read.entries), (std::vector<std::string>{
                                       "2025-06-01T10:00:00.5Z:3 | user | You | Fix the failing test | null",
                                       "function_call:call_1 | action | shell | ls | Requested",
                                       "function_call_output:call_1 | result | Tool result | Cargo.toml\nsrc | Recorded",
                                       "function_call:call_2 | action | shell | cargo test | Requested",
                                       "function_call_output:call_2 | result | Tool result | running 3 tests\ntest result: "
                                       "FAILED | Exit code 101",
                                       "custom_tool_call:call_3 | action | apply_patch | *** Begin Patch\n*** Update "
                                       "File: a.rs\n*** End Patch | Requested",
                                       "function_call_output:call_3 | result | Tool result | Result recorded; no text "
                                       "preview available. | Exit code 0",
                                       "function_call_output:call_4 | result | Tool result | no exit code | Recorded",
                                       "function_call_output:call_5 | result | Tool result | {\"stdout\":\"not the shape of "
                                       "an output\"} | Recorded",
                                       "message:msg_7 | assistant | Codex | Done: tests pass. | null",
                                   }));
  ASSERT_EQ(read.entries.size(), 10u);
  EXPECT_EQ(read.entries[0].timestamp, "2025-06-01T10:00:00.5Z");
  EXPECT_TRUE(read.warnings.empty());
}

TEST_F(SessionReader, CodexItemEventsBecomeEntriesAndReplaceResponseItems) {
  std::vector<Json> records = {
      codex_meta(project_dir),
      codex_turn_context(project_dir),
      codex_response_message("user", "old-style user message"),
      codex_item({{"type", "UserMessage"}, {"id", "item_1"}, {"content", Json::array({{{"type", "text"}, {"text", "Hello"}}})}}),
      codex_item({{"type", "AgentMessage"}, {"id", "item_2"}, {"phase", "analysis"}, {"content", "hidden"}}),
      codex_item({{"type", "AgentMessage"}, {"id", ""}, {"content", Json::array({{{"type", "text"}, {"text", "Hi there"}}})}}),
      codex_item({{"type", "FileChange"}, {"id", "item_4"}, {"status", "completed"},
                  {"changes", {{"src/b.rs", {{"type", "update"}}}, {"src/a.rs", {{"type", "add"}}}}}}),
      codex_item({{"type", "FileChange"}, {"id", "item_5"}, {"changes", Json::array()}}),
      codex_item({{"type", "McpToolCall"}, {"id", "item_6"}, {"server", "github"}, {"tool", "search"},
                  {"status", "completed"}, {"arguments", {{"query", "flaky test"}}},
                  {"result", {{"content", Json::array({{{"type", "text"}, {"text", "3 issues"}}})}, {"isError", true}}}}),
      codex_item({{"type", "CommandExecution"}, {"id", "item_7"}, {"command", Json::array({"cargo", "test", 3})},
                  {"aggregated_output", "ok"}, {"exit_code", 0}, {"status", "completed"}}),
      codex_item({{"type", "CommandExecution"}, {"id", "item_8"}, {"command", "make"}}),
      codex_item({{"type", "CommandExecution"}, {"id", "item_9"}, {"command", "make"}, {"exit_code", 1.5},
                  {"status", "failed"}}),
      codex_item({{"type", "CommandExecution"}, {"id", "item_10"}, {"command", "make"},
                  {"exit_code", 18446744073709551615ull}}),
      codex_item({{"type", "CommandExecution"}, {"id", "item_11"}, {"command", "false"}, {"exit_code", -1}}),
      codex_item({{"type", "CommandExecution"}, {"id", "item_12"}, {"command", Json::array({"/bin/bash", "-lc", "npm test"})},
                  {"aggregated_output", "passed"}, {"exit_code", 0}}),
      fn_call("shell", "call_1", R"({"cmd":"ls"})"),
  };
  // The AgentMessage with an empty id falls back to its record id: timestamp and index.
  SessionEntries read = parse(lines(records), "codex");
  EXPECT_EQ(summary(read.entries), (std::vector<std::string>{
                                       "item_1 | user | You | Hello | null",
                                       "2025-06-01T10:00:00Z:5 | assistant | Codex | Hi there | null",
                                       "item_4 | action | File changes | src/a.rs\nsrc/b.rs | completed",
                                       "item_5 | action | File changes |  | ",
                                       "item_6 | action | github / search | flaky test\n\n3 issues | Failed",
                                       "item_7 | action | Command | cargo test\n\nok | Exit code 0",
                                       "item_8 | action | Command | make\n\n | Result unknown",
                                       "item_9 | action | Command | make\n\n | failed",
                                       "item_10 | action | Command | make\n\n | Result unknown",
                                       "item_11 | action | Command | false\n\n | Exit code -1",
                                       "item_12 | action | Command | npm test\n\npassed | Exit code 0",
                                   }));
}

TEST_F(SessionReader, CodexItemMessagesAloneKeepResponseToolRecords) {
  SessionEntries read = parse(lines({
                                  codex_turn_context(project_dir),
                                  codex_response_message("assistant", "old message"),
                                  codex_item({{"type", "AgentMessage"}, {"id", "m1"}, {"content", "new message"}}),
                                  fn_call("shell", "c1", R"({"cmd":"ls"})"),
                              }),
                              "codex");
  EXPECT_EQ(summary(read.entries), (std::vector<std::string>{
                                       "m1 | assistant | Codex | new message | null",
                                       "function_call:c1 | action | shell | ls | Requested",
                                   }));
}

TEST_F(SessionReader, CodexTurnContextDecidesWhichRecordsBelongToTheProject) {
  std::vector<Json> records = {
      codex_response_message("user", "before any context"),
      codex_turn_context(other_dir),
      codex_response_message("user", "in another folder"),
      Json{{"type", "turn_context"}, {"payload", {{"cwd", ""}}}},  // empty: leaves the state as it is
      codex_response_message("user", "still another folder"),
      codex_turn_context(project_dir + "/"),
      codex_response_message("user", "back in the project"),
  };
  EXPECT_EQ(summary(parse(lines(records), "codex").entries),
            (std::vector<std::string>{"2025-06-01T10:00:00Z:0 | user | You | before any context | null",
                                      "2025-06-01T10:00:00Z:6 | user | You | back in the project | null"}));
  // A cut window starts outside the project until a turn context says otherwise.
  EXPECT_EQ(summary(parse("fragment\n" + lines(records), "codex", /*cut=*/true).entries),
            (std::vector<std::string>{"2025-06-01T10:00:00Z:6 | user | You | back in the project | null"}));
}

TEST_F(SessionReader, ClaudeRecordsBecomeMessagesActionsAndResults) {
  Json tool_use = Json::array({{{"type", "text"}, {"text", "I'll look."}},
                               {{"type", "thinking"}, {"thinking", "hmm"}},
                               {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "Bash"},
                                {"input", {{"command", "ls"}, {"description", "List files"}}}}});
  Json result = Json::array({{{"type", "tool_result"}, {"tool_use_id", "toolu_1"}, {"content", "a.txt"}}});
  Json orphan = Json::array({{{"type", "tool_result"}, {"tool_use_id", "toolu_before_window"}, {"is_error", true},
                              {"content", Json::array()}}});
  Json sidechain = claude_record("assistant", "s1", project_dir, "from a sub-agent");
  sidechain["isSidechain"] = true;
  Json no_uuid = claude_record("assistant", "", project_dir, "no id");
  no_uuid.erase("timestamp");
  std::vector<Json> records = {
      Json{{"type", "summary"}, {"summary", "Fix tests"}, {"leafUuid", "x"}},
      claude_record("user", "u1", project_dir, "Please add tests"),
      claude_record("user", "u2", project_dir, "   <system-reminder>be brief</system-reminder>"),
      claude_record("assistant", "a0", project_dir, Json::array({{{"type", "text"}, {"text", "<system-reminder>quoted"}}})),
      claude_record("assistant", "a1", project_dir, tool_use),
      claude_record("user", "u3", project_dir, result),
      claude_record("user", "u4", project_dir, orphan),
      sidechain,
      claude_record("assistant", "o1", other_dir, "in another folder"),
      claude_record("assistant", "o2", "", "empty cwd passes"),
      no_uuid,
  };
  SessionEntries read = parse(lines(records), "claude");
  EXPECT_EQ(summary(read.entries), (std::vector<std::string>{
                                       "u1 | user | You | Please add tests | null",
                                       "a0 | assistant | Claude Code | <system-reminder>quoted | null",
                                       "a1 | assistant | Claude Code | I'll look. | null",
                                       "a1:2 | action | Bash | List files\nls | Requested",
                                       "u3:0 | result | Bash result | a.txt | Completed",
                                       "u4:0 | result | Tool result | Result recorded; no text preview available. | Failed",
                                       "o2 | assistant | Claude Code | empty cwd passes | null",
                                       "10 | assistant | Claude Code | no id | null",
                                   }));
  EXPECT_EQ(read.entries.back().timestamp, std::nullopt);
  EXPECT_TRUE(read.warnings.empty());
}

TEST_F(SessionReader, KeepsTheLastEntryOfEachIdInItsPlace) {
  SessionEntries read = parse(lines({
                                  claude_record("assistant", "a1", project_dir, "first draft"),
                                  claude_record("assistant", "a2", project_dir, "other"),
                                  claude_record("assistant", "a1", project_dir, "final answer"),
                              }),
                              "claude");
  EXPECT_EQ(summary(read.entries), (std::vector<std::string>{"a2 | assistant | Claude Code | other | null",
                                                             "a1 | assistant | Claude Code | final answer | null"}));
}

TEST_F(SessionReader, KeepsTheLatest120EntriesAndSaysSo) {
  std::vector<Json> records;
  for (int i = 0; i < 130; ++i) records.push_back(claude_record("assistant", "a" + std::to_string(i), project_dir, "x"));
  SessionEntries read = parse(lines(records), "claude");
  ASSERT_EQ(read.entries.size(), 120u);
  EXPECT_EQ(read.entries.front().id, "a10");
  EXPECT_EQ(read.entries.back().id, "a129");
  EXPECT_EQ(read.warnings, std::vector<std::string>{"Showing the latest 120 conversation and action entries."});
}

TEST_F(SessionReader, CapsAndMasksEntryTexts) {
  SessionEntries read = parse(lines({
                                  claude_record("assistant", "long", project_dir, std::string(6001, 'x')),
                                  claude_record("assistant", "exact", project_dir, std::string(6000, 'y')),
                                  claude_record("user", "secret", project_dir,
                                                "curl -H 'Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123456789ABCD'"),
                                  claude_record("user", "blank", project_dir, " \n "),
                              }),
                              "claude");
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_EQ(read.entries[0].text, std::string(6000, 'x') + "\n[Excerpt shortened]");
  EXPECT_EQ(read.entries[1].text, std::string(6000, 'y'));
  EXPECT_EQ(read.entries[2].text, "curl -H 'Authorization: [credential redacted]'");
}

TEST_F(SessionReader, CountsSyntaxErrorsButNotLinesStillBeingWritten) {
  const std::string good = claude_record("assistant", "a1", project_dir, "hello").dump() + "\n";
  struct Case {
    std::string tail;
    bool unreadable;
  } cases[] = {
      {R"({"type":"assistant","uuid":"a2","message":{"content":"half)", false},  // unterminated last line
      {"   ", false},                                                            // a line of blanks
      {"\r\n", false},
      {R"({"type":"assistant","uuid":}\n)", true},  // a member without a value
      {"{\"a\":1}x\n", true},
      {"[1e999]\n", true},
      {std::string(100'000, '[') + std::string(100'000, ']') + "\n", true},  // nested past the limit
  };
  for (const Case& c : cases) {
    SessionEntries read = parse(good + c.tail, "claude");
    ASSERT_EQ(read.entries.size(), 1u) << c.tail;
    const bool warned = !read.warnings.empty() &&
                        read.warnings[0] == "Some history records could not be read. The assistant may be using a newer format.";
    EXPECT_EQ(warned, c.unreadable) << c.tail;
  }
}

TEST_F(SessionReader, SaysWhenNothingUsableWasFound) {
  for (std::string window : {std::string(), lines({codex_meta(project_dir)})}) {
    EXPECT_EQ(parse(window, "codex").warnings,
              std::vector<std::string>{"No supported conversation or action records were found in this session yet."});
  }
}

// A Codex session of `size` bytes: its metadata and a turn context first, then filler
// messages, then a turn context and one message at the end.
std::string codex_file(const std::string& project, std::size_t size) {
  std::string head = lines({codex_meta(project), codex_turn_context(project),
                            codex_response_message("user", "first message of the session")});
  std::string tail = lines({codex_turn_context(project), codex_response_message("assistant", "last reply")});
  std::string body;
  int n = 0;
  const std::string filler_text(900, 'f');
  for (;;) {
    std::string record = codex_response_message("assistant", "filler " + std::to_string(n++) + " " + filler_text).dump() + "\n";
    if (head.size() + body.size() + record.size() + tail.size() > size) break;
    body += record;
  }
  // Empty lines are skipped by the reader: they make up the exact size.
  body.append(size - head.size() - body.size() - tail.size(), '\n');
  std::string out = head + body + tail;
  return out;
}

TEST_F(SessionReader, ReadsOnlyTheLast4MiBOfALongSession) {
  const auto path = dir / "long.jsonl";
  const std::string bytes = codex_file(project_dir, 5 * MiB);
  testing::write_file(path, bytes);
  // Records of the window are counted from its first whole line.
  const std::string_view window = std::string_view(bytes).substr(bytes.size() - 4 * MiB);
  std::size_t last_index = 0;
  for (std::size_t at = window.find('\n') + 1; at < window.size(); at = window.find('\n', at) + 1) {
    if (window[at] != '\n') ++last_index;
  }
  last_index -= 1;
  auto read = read_session(path, "codex", matcher);
  ASSERT_TRUE(read.ok()) << read.error();
  // The first partial line is dropped (not counted as unreadable), and the fillers before the
  // window's first turn context are skipped: only the last reply remains.
  EXPECT_EQ(summary(read->entries),
            std::vector<std::string>{"2025-06-01T10:00:00Z:" + std::to_string(last_index) + " | assistant | Codex | last reply | null"});
  EXPECT_EQ(read->warnings,
            std::vector<std::string>{"Reading the latest 4 MB of this conversation; earlier messages may be omitted."});
}

TEST_F(SessionReader, ReadsAFileOfExactly4MiBWholeFromItsFirstLine) {
  const auto path = dir / "exact.jsonl";
  std::string bytes = codex_file(project_dir, 4 * MiB);
  ASSERT_EQ(bytes.size(), 4 * MiB);
  testing::write_file(path, bytes);
  auto read = read_session(path, "codex", matcher);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->entries.size(), 120u);
  EXPECT_EQ(read->warnings, std::vector<std::string>{"Showing the latest 120 conversation and action entries."});

  // A short file keeps its first record: only a cut window starts with a fragment.
  const auto small = dir / "small.jsonl";
  write_jsonl(small, {claude_record("user", "u1", project_dir, "first line")});
  auto first = read_session(small, "claude", matcher);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(summary(first->entries), std::vector<std::string>{"u1 | user | You | first line | null"});
}

TEST_F(SessionReader, ACutWindowWithoutALineFeedHasNoRecords) {
  SessionEntries read = parse(std::string(100, 'x'), "claude", /*cut=*/true);
  EXPECT_TRUE(read.entries.empty());
  EXPECT_EQ(read.warnings,
            (std::vector<std::string>{"Reading the latest 4 MB of this conversation; earlier messages may be omitted.",
                                      "No supported conversation or action records were found in this session yet."}));
}

TEST_F(SessionReader, FailsWithTheSystemsReasonWhenTheFileIsGone) {
  auto read = read_session(dir / "deleted.jsonl", "claude", matcher);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Could not open the selected conversation: No such file or directory (os error 2)");
  auto folder = read_session(dir.path(), "claude", matcher);
  ASSERT_FALSE(folder.ok());
  EXPECT_TRUE(folder.error().starts_with("Could not open the selected conversation: ")) << folder.error();
}

// A public scanner's sample secrets planted in messages, commands and tool output of both
// assistants' sessions: the previews show them masked.
TEST_F(SessionReader, PreviewsMaskTheSampleSecretsOfAPublicRuleSet) {
  const auto samples = testing::secret_samples();
  ASSERT_GE(samples.size(), 3000u) << "secret_samples.tsv was not found or is short";
  std::size_t masked_claude = 0, masked_codex = 0;
  auto shows = [](const SessionEntries& read, const std::string& secret) {
    for (const AssistantEntry& e : read.entries)
      if (e.text.find(secret) != std::string::npos) return true;
    return false;
  };
  for (const auto& sample : samples) {
    Json tool_use = Json::array({{{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "Bash"},
                                  {"input", {{"command", sample.line}, {"description", "Run it"}}}}});
    Json result = Json::array({{{"type", "tool_result"}, {"tool_use_id", "toolu_1"}, {"content", sample.line}}});
    SessionEntries claude = parse_window(lines({claude_record("user", "u1", project_dir, sample.line),
                                                claude_record("assistant", "a1", project_dir, tool_use),
                                                claude_record("user", "u2", project_dir, result)}),
                                         false, "claude", matcher);
    ASSERT_EQ(claude.entries.size(), 3u);
    if (!shows(claude, sample.secret)) ++masked_claude;

    Json output = Json{{"output", sample.line}, {"metadata", {{"exit_code", 0}}}};
    SessionEntries codex = parse_window(lines({codex_meta(project_dir), codex_response_message("user", sample.line),
                                               fn_call("shell", "call_1", Json{{"cmd", sample.line}}.dump()),
                                               fn_output("call_1", output.dump())}),
                                        false, "codex", matcher);
    ASSERT_EQ(codex.entries.size(), 3u);
    if (!shows(codex, sample.secret)) ++masked_codex;
  }
  const double claude_share = static_cast<double>(masked_claude) / static_cast<double>(samples.size());
  const double codex_share = static_cast<double>(masked_codex) / static_cast<double>(samples.size());
  std::printf("masked in the history: Claude Code %.1f %%, Codex %.1f %% of %zu samples\n", 100 * claude_share,
              100 * codex_share, samples.size());
  EXPECT_GE(claude_share, 0.95);
  EXPECT_GE(codex_share, 0.95);
}

}  // namespace
}  // namespace tolvane::assistant_sessions

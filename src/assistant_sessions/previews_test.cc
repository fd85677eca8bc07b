/*
 * Tests the preview helpers on hand-built JSON values. It checks that texts are cut by characters,
 * the order in which each helper picks its text, and the fixed fallback sentences. Expected
 * strings spell out SHORTENED_MARKER and NO_RESULT_PREVIEW literally, so any change to those
 * constants must be made here as well.
 */
#include "assistant_sessions/previews.h"

#include <gtest/gtest.h>

namespace tolvane::assistant_sessions {
namespace {

using Json = nlohmann::ordered_json;

// Builds long inputs without long literals. With a multi-byte unit, the byte length is n times the
// unit's size.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(Bounded, CutsAtTheCapInCharactersAndMarksTheCut) {
  // At exactly the cap nothing is cut. One more character keeps the first 6000 and adds the
  // marker.
  EXPECT_EQ(bounded(repeat("a", 6000), 6000), repeat("a", 6000));
  EXPECT_EQ(bounded(repeat("a", 6001), 6000), repeat("a", 6000) + "\n[Excerpt shortened]");
  // Characters, not bytes: "é" is two bytes, "😀" four.
  EXPECT_EQ(bounded(repeat("é", 5), 5), repeat("é", 5));
  // Four 4-byte characters with a cap of three: 16 bytes go in and the first 12 are kept.
  EXPECT_EQ(bounded(repeat("😀", 4), 3), repeat("😀", 3) + "\n[Excerpt shortened]");
  EXPECT_EQ(bounded("", 0), "");
  // A zero cap cuts at the very first character, so any non-empty text becomes the marker alone.
  EXPECT_EQ(bounded("x", 0), "\n[Excerpt shortened]");
}

TEST(TextBlocks, TakesStringsAndTheTextOfKnownBlockTypes) {
  EXPECT_EQ(text_blocks(Json("plain")), "plain");
  // The "thinking" and "image" blocks, the numeric text and the loose string are all skipped. That
  // leaves four texts joined by blank lines.
  Json blocks = Json::parse(R"([
    {"type":"text","text":"one"}, {"type":"Text","text":"two"}, {"type":"input_text","text":"three"},
    {"type":"output_text","text":"four"}, {"type":"thinking","text":"hidden"}, {"type":"text","text":5},
    {"type":"image","source":{}}, "loose string"])");
  EXPECT_EQ(text_blocks(blocks), "one\n\ntwo\n\nthree\n\nfour");
  EXPECT_EQ(text_blocks(Json::object()), "");
  EXPECT_EQ(text_blocks(Json()), "");
}

TEST(ResultText, PrefersTheStringThenContentThenOutput) {
  EXPECT_EQ(result_text(Json("done")), "done");
  // When both have text, content is preferred over output.
  EXPECT_EQ(result_text(Json::parse(R"({"content":[{"type":"text","text":"from content"}],"output":"x"})")),
            "from content");
  EXPECT_EQ(result_text(Json::parse(R"({"content":[],"output":"from output"})")), "from output");
  // An output that is not a string is never shown; the fixed sentence is shown instead.
  EXPECT_EQ(result_text(Json::parse(R"({"output":{"nested":1}})")), "Result recorded; no text preview available.");
  EXPECT_EQ(result_text(Json()), "Result recorded; no text preview available.");
  // 3001 characters is one over RESULT_PREVIEW_LIMIT.
  EXPECT_EQ(result_text(Json(repeat("r", 3001))), repeat("r", 3000) + "\n[Excerpt shortened]");
}

TEST(ToolPreview, ShowsDescriptiveMembersElseCodeOrRawInput) {
  // Each input goes through Json::parse first. So an entry wrapped in quotes reaches tool_preview
  // as a string and exercises the JSON-text path. The first case shows that members come out in
  // PREVIEW_MEMBERS order, not in the input's order.
  struct Case {
    const char* input;  // JSON of the input value
    const char* expected;
  } cases[] = {
      {R"({"command":"ls -la","description":"List files","title":"Look"})", "Look\nList files\nls -la"},
      {R"("{\"cmd\":\"cargo test\",\"workdir\":\"/p\"}")", "cargo test"},  // arguments as JSON text
      // A command as an argument array: a shell's wrapper gives its script, anything else is joined.
      {R"("{\"command\":[\"bash\",\"-lc\",\"ls -la\"],\"workdir\":\"/p\"}")", "ls -la"},
      {R"({"cmd":["/bin/zsh","-c","echo hi"]})", "echo hi"},
      {R"({"command":["git","status","--short"]})", "git status --short"},
      {R"({"command":["bash","-x","run.sh"]})", "bash -x run.sh"},
      {R"({"command":["bash","-lc","make",1]})", "bash -lc make"},
      {R"({"description":"List files","command":["sh","-c","ls"]})", "List files\nls"},
      {R"({"command":[1,2]})", "Recorded tool: shell"},
      {R"({"command":{"argv":["ls"]}})", "Recorded tool: shell"},
      {R"({"file_path":"/p/a.rs","pattern":"fn main","query":"q","path":"/p"})", "/p/a.rs\n/p\nfn main\nq"},
      {R"j({"code":"print(1)","language":"python"})j", "print(1)"},
      {R"("*** Begin Patch\n*** End Patch")", "*** Begin Patch\n*** End Patch"},  // text that is not JSON
      {R"("\"quoted\"")", "quoted"},                                               // JSON text holding a string
      {R"("42")", "Recorded tool: shell"},                                          // JSON text holding a number
      {R"({"title":{"nested":true}})", "Recorded tool: shell"},
      {"null", "Recorded tool: shell"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool_preview("shell", Json::parse(c.input)), c.expected) << c.input;
  }
  // 1801 characters of code: the code fallback is cut at TOOL_INPUT_LIMIT.
  EXPECT_EQ(tool_preview("py", Json{{"code", repeat("c", 1801)}}), repeat("c", 1800) + "\n[Excerpt shortened]");
  // JSON text nested past the limit is not read as JSON: it is shown as the text it is.
  EXPECT_EQ(tool_preview("shell", Json(repeat("[", 100'000) + repeat("]", 100'000))),
            repeat("[", 1800) + "\n[Excerpt shortened]");
}

TEST(RecordedOutput, ReadsTheJsonTextCodexWritesForAShellCallsOutput) {
  auto recorded = recorded_output(Json(R"({"output":"a.txt\nb.txt\n","metadata":{"exit_code":0,"duration_seconds":0.1}})"));
  ASSERT_TRUE(recorded.has_value());
  EXPECT_EQ(result_text(*recorded), "a.txt\nb.txt\n");
  // Each of these fails a different check: no leading brace, no "output", an "output" that is not
  // a string, an array, and an object that does not parse.
  for (const char* other : {R"(plain text)", R"({"metadata":{}})", R"({"output":5})", R"([1,2])", R"({"output":"x")"}) {
    EXPECT_FALSE(recorded_output(Json(other)).has_value()) << other;
  }
  // Content items as Codex records them for a call that returned several parts.
  EXPECT_EQ(result_text(Json::parse(R"([{"type":"input_text","text":"one"},{"type":"input_image","image_url":"x"}])")),
            "one");
}

// The empty case is visible because trim_start gives an empty view and no prefix matches it.
TEST(UserVisible, HidesInjectedInstructionsOnly) {
  struct Case {
    const char* text;
    bool visible;
  } cases[] = {
      {"Please fix the build", true},
      {"<environment_context>\n<cwd>/p</cwd>", false},
      {"<permissions instructions>x", false},
      {"<turn_aborted>", false},
      {"<INSTRUCTIONS>do this", false},
      {"# AGENTS.md instructions for /p", false},
      {"   \n\t<system-reminder>note", false},
      {"\u00a0\u2003<system-reminder>", false},  // Unicode white space counts too
      {"<SYSTEM-REMINDER>", true},               // exact case only
      {"see <system-reminder>", true},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(user_visible(c.text), c.visible) << c.text;
}

TEST(IsBlank, KnowsUnicodeWhiteSpace) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \n\t\r"));
  // U+3000 and U+2029 are not ASCII white space, so this passes only through the Unicode ranges of
  // is_white_space.
  EXPECT_TRUE(is_blank("\u3000\u2029"));
  EXPECT_FALSE(is_blank("  x "));
}

}  // namespace
}  // namespace tolvane::assistant_sessions

// The text helpers that turn session records into short, masked previews. Lengths are
// counted in Unicode characters (scalar values) of UTF-8 text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvane::assistant_sessions {

inline constexpr std::size_t ENTRY_TEXT_LIMIT = 6000;
inline constexpr std::size_t RESULT_PREVIEW_LIMIT = 3000;
inline constexpr std::size_t TOOL_INPUT_LIMIT = 1800;
inline constexpr std::size_t COMMAND_LINE_LIMIT = 2000;
inline constexpr std::size_t COMMAND_OUTPUT_LIMIT = 3000;
inline constexpr std::string_view SHORTENED_MARKER = "\n[Excerpt shortened]";
inline constexpr std::string_view NO_RESULT_PREVIEW = "Result recorded; no text preview available.";

// The member `name` of `value` when it is a string; otherwise the empty text.
std::string string(const nlohmann::ordered_json& value, std::string_view name);
// The member `name` of `value`, or null when `value` is not an object or lacks it.
const nlohmann::ordered_json& member(const nlohmann::ordered_json& value, std::string_view name);

// The first `cap` characters, plus "\n[Excerpt shortened]" when more followed.
std::string bounded(std::string_view text, std::size_t cap);
// The credential mask, then `bounded`: a cut never leaves half a secret behind.
std::string safe_bounded(std::string_view text, std::size_t cap);

// A message "content": a string is itself; an array gives the "text" of its text blocks
// ("text", "Text", "input_text", "output_text"), joined by a blank line; else "".
std::string text_blocks(const nlohmann::ordered_json& content);
// A tool result's preview (masked, at most 3,000 characters): a string; else the text
// blocks of an array or of its "content"; else its "output" text; else the no-preview text.
std::string result_text(const nlohmann::ordered_json& result);
// The command a shell tool ran, as a person would type it: a string is itself; an array
// of arguments is joined with spaces (non-strings skipped), and a shell's own wrapper
// (["bash", "-lc", "<script>"]) gives just the script; anything else gives "".
std::string command_line(const nlohmann::ordered_json& command);
// The preview of a tool call's input: its descriptive members one per line (a "command" or
// "cmd" given as an argument array read by command_line), else its code or raw text
// (masked, at most 1,800 characters), else "Recorded tool: {name}".
std::string tool_preview(std::string_view tool_name, const nlohmann::ordered_json& input);
// A tool output recorded as JSON text (Codex writes a shell call's output as
// {"output": "<text>", "metadata": {"exit_code": 0, ...}}): the parsed object when the
// text holds one with an "output" text, else nothing.
std::optional<nlohmann::ordered_json> recorded_output(const nlohmann::ordered_json& output);
// False for texts injected by the assistant rather than typed by the user.
bool user_visible(std::string_view text);
// True when `text` is empty or holds only Unicode white space.
bool is_blank(std::string_view text);

}  // namespace tolvane::assistant_sessions

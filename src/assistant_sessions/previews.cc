/*
 * Turns raw JSON values from session records into short preview strings: message text blocks, tool
 * inputs, tool results and shell command lines. The character helpers (is_continuation, next_char,
 * is_white_space, trim_start) let bounded and the visibility checks count and skip Unicode
 * characters instead of bytes. Tool results and the fallback branches of tool_preview go through
 * safe_bounded, which masks before it cuts. text_blocks and command_line return raw text, and
 * their callers mask it. member and string hand back a shared null value for any missing member,
 * so lookups can be chained without checks.
 */
#include "assistant_sessions/previews.h"

#include <array>

#include <fmt/format.h>

#include "assistant_sessions/redact.h"
#include "platform/json_text.h"

namespace tolvane::assistant_sessions {

namespace {

using Json = nlohmann::ordered_json;

// A UTF-8 continuation byte has the bit pattern 10xxxxxx. bounded skips these bytes, so each
// character is counted once, at its lead byte.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the character at `i` of valid UTF-8 text and moves `i` past it.
char32_t next_char(std::string_view text, std::size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
  // otherwise four. For "é" (0xC3 0xA9) the lead 0xC3 gives len 2 and keeps its low five bits,
  // 0x03. The loop then shifts and adds 0x29, which gives 0xE9.
  std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  std::size_t end = i + len;
  // The loop also stops at the end of the text, so a sequence that runs past the end yields a
  // partial value instead of reading beyond the view.
  for (++i; i < end && i < text.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return cp;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  // Each character's start is remembered, so the returned view begins at the first non-white-space
  // character and not after it. A text made only of white space gives an empty view.
  while (i < text.size()) {
    std::size_t at = i;
    if (!is_white_space(next_char(text, i))) return text.substr(at);
  }
  return {};
}

// Only blocks whose "type" is one of these contribute text. Other block types, such as "thinking"
// or "image", are dropped by text_blocks.
constexpr std::array<std::string_view, 4> TEXT_BLOCK_TYPES = {"text", "Text", "input_text", "output_text"};
// user_visible hides any text that starts with one of these once leading white space is skipped.
// The match is exact and case-sensitive.
constexpr std::array<std::string_view, 6> HIDDEN_PREFIXES = {
    "<environment_context>", "<permissions instructions>", "<turn_aborted>",
    "<INSTRUCTIONS>",        "# AGENTS.md instructions",   "<system-reminder>"};
// tool_preview tries the members in this order, whatever order the input has. So "title" comes
// before "description", and both come before "command".
constexpr std::array<std::string_view, 8> PREVIEW_MEMBERS = {
    "title", "description", "command", "cmd", "file_path", "path", "pattern", "query"};
// Shells whose "-c" / "-lc" script is the command itself.
constexpr std::array<std::string_view, 5> SHELLS = {"bash", "sh", "zsh", "dash", "fish"};

// Only the last path component is compared, so "/bin/zsh" counts as "zsh". A program name without
// a slash is compared whole.
bool is_shell(std::string_view program) {
  std::size_t slash = program.rfind('/');
  if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
  for (std::string_view shell : SHELLS) {
    if (program == shell) return true;
  }
  return false;
}

}  // namespace

// The function-local static null gives every miss a reference that stays valid, so calls chain as
// member(member(x, a), b).
const Json& member(const Json& value, std::string_view name) {
  static const Json null_value;
  if (!value.is_object()) return null_value;
  auto it = value.find(name);
  return it == value.end() ? null_value : *it;
}

// A member that is not a string, including a number or an object, gives the empty text, just as a
// missing member does.
std::string string(const Json& value, std::string_view name) {
  const Json& m = member(value, name);
  return m.is_string() ? m.get<std::string>() : std::string();
}

// Counts lead bytes only. On reaching the lead byte of character number cap+1 it cuts there, so a
// cut never falls inside a character. With cap 3 and four 4-byte emoji, chars reaches 3 at byte
// 12, so 12 bytes are kept and the marker is added.
std::string bounded(std::string_view text, std::size_t cap) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (chars == cap) {
      std::string out(text.substr(0, i));
      out += SHORTENED_MARKER;
      return out;
    }
    ++chars;
  }
  return std::string(text);
}

std::string safe_bounded(std::string_view text, std::size_t cap) { return bounded(safe_text(text), cap); }

std::string text_blocks(const Json& content) {
  // A string is returned unmasked and uncut; callers bound it.
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) return {};
  std::string out;
  bool first = true;
  // Loose strings and blocks whose "text" is not a string are skipped. The separator goes only
  // between blocks that contributed, so skipped blocks leave no extra blank lines.
  for (const Json& block : content) {
    const Json& type = member(block, "type");
    const Json& text = member(block, "text");
    if (!type.is_string() || !text.is_string()) continue;
    const auto& t = type.get_ref<const std::string&>();
    bool known = false;
    for (std::string_view k : TEXT_BLOCK_TYPES) known = known || t == k;
    if (!known) continue;
    if (!first) out += "\n\n";
    out += text.get_ref<const std::string&>();
    first = false;
  }
  return out;
}

std::string result_text(const Json& result) {
  // A string result wins over every other shape. Each branch masks and cuts to
  // RESULT_PREVIEW_LIMIT.
  if (result.is_string()) return safe_bounded(result.get_ref<const std::string&>(), RESULT_PREVIEW_LIMIT);
  // Content items straight away (a Codex output with images or several texts), or under "content".
  std::string blocks = text_blocks(result.is_array() ? result : member(result, "content"));
  // An empty join, such as "content": [], falls through to "output" instead of showing nothing.
  if (!blocks.empty()) return safe_bounded(blocks, RESULT_PREVIEW_LIMIT);
  const Json& output = member(result, "output");
  if (output.is_string()) return safe_bounded(output.get_ref<const std::string&>(), RESULT_PREVIEW_LIMIT);
  return std::string(NO_RESULT_PREVIEW);
}

std::string command_line(const Json& command) {
  if (command.is_string()) return command.get<std::string>();
  if (!command.is_array()) return {};
  // Only an exact three-string array with a known shell and a "-c" or "-lc" flag is unwrapped.
  // ["bash", "-lc", "make", 1] has four items, so it is joined instead.
  if (command.size() == 3 && command[0].is_string() && command[1].is_string() && command[2].is_string() &&
      is_shell(command[0].get_ref<const std::string&>())) {
    const std::string& flag = command[1].get_ref<const std::string&>();
    if (flag == "-c" || flag == "-lc") return command[2].get<std::string>();
  }
  std::string out;
  bool first = true;
  // Non-string parts are dropped and the rest are still joined. An array of numbers gives "",
  // which tool_preview treats as absent.
  for (const Json& part : command) {
    if (!part.is_string()) continue;
    if (!first) out += ' ';
    out += part.get_ref<const std::string&>();
    first = false;
  }
  return out;
}

std::optional<Json> recorded_output(const Json& output) {
  if (!output.is_string()) return std::nullopt;
  const std::string& text = output.get_ref<const std::string&>();
  // Only texts that start with '{' are parsed, so plain output never goes through the JSON parser.
  if (!text.starts_with('{')) return std::nullopt;
  auto parsed = platform::parse_json(text);
  // A failed parse, or an object without a string "output", gives nothing, and the caller previews
  // the raw output instead.
  if (!parsed || !member(*parsed, "output").is_string()) return std::nullopt;
  return std::move(*parsed);
}

std::string tool_preview(std::string_view tool_name, const Json& raw_input) {
  // A string input that holds JSON (Codex writes arguments as JSON text) is read as that JSON.
  Json parsed;
  const Json* input = &raw_input;
  if (raw_input.is_string()) {
    // When parsing fails, input stays on the raw string. This covers text that is not JSON and, as
    // the test shows, JSON nested too deeply. That string later reaches the raw-text branch.
    auto text = platform::parse_json(raw_input.get_ref<const std::string&>());
    if (text) {
      parsed = std::move(*text);
      // parsed is declared outside the if so that it outlives every use of input below.
      input = &parsed;
    }
  }
  std::string out;
  bool found = false;
  for (std::string_view name : PREVIEW_MEMBERS) {
    const Json& m = member(*input, name);
    const bool command = name == "command" || name == "cmd";
    // Only "command" and "cmd" accept arrays. Any other member that is not a string, such as an
    // object "title", is ignored.
    if (!m.is_string() && !(command && m.is_array())) continue;
    std::string text = command ? command_line(m) : m.get<std::string>();
    // An array whose command_line comes out empty is skipped, so it adds no blank line. An empty
    // string member is still kept.
    if (m.is_array() && text.empty()) continue;
    if (found) out += '\n';
    out += text;
    found = true;
  }
  // Descriptive members are returned unmasked and uncut; only the code and raw-text fallbacks are
  // bounded here.
  if (found) return out;
  const Json& code = member(*input, "code");
  if (code.is_string()) return safe_bounded(code.get_ref<const std::string&>(), TOOL_INPUT_LIMIT);
  // Reached when input is still a string. That is either raw text that was not JSON, or JSON text
  // that decoded to a string, which is shown decoded. JSON that decodes to a number or null falls
  // through to the last line.
  if (input->is_string()) return safe_bounded(input->get_ref<const std::string&>(), TOOL_INPUT_LIMIT);
  return fmt::format("Recorded tool: {}", tool_name);
}

bool user_visible(std::string_view text) {
  std::string_view rest = trim_start(text);
  for (std::string_view prefix : HIDDEN_PREFIXES) {
    if (rest.starts_with(prefix)) return false;
  }
  return true;
}

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

}  // namespace tolvane::assistant_sessions

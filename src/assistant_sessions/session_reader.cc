/*
 * Reads the tail of one session file and turns its JSON lines into display entries. read_session
 * reads at most SESSION_WINDOW_BYTES from the end of the file. parse_window splits that window
 * into lines, parses each one and hands each record to CodexBranch or ClaudeBranch, chosen by
 * provider. Each branch keeps only records whose working folder matches the ProjectMatcher, and it
 * collects their entries with full text. parse_window then drops earlier duplicates by id, keeps
 * the last ENTRY_LIMIT entries and adds warnings. Only after that does it mask and cut each text.
 */
#include "assistant_sessions/session_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "assistant_sessions/previews.h"
#include "platform/files.h"
#include "platform/json_text.h"

namespace tolvane::assistant_sessions {

namespace {

using Json = nlohmann::ordered_json;

// Added when the file is longer than the window. When present, it is always the first warning.
constexpr std::string_view WINDOW_CUT_WARNING =
    "Reading the latest 4 MB of this conversation; earlier messages may be omitted.";
constexpr std::string_view UNREADABLE_WARNING =
    "Some history records could not be read. The assistant may be using a newer format.";
constexpr std::string_view ENTRY_LIMIT_WARNING = "Showing the latest 120 conversation and action entries.";
constexpr std::string_view NO_ENTRIES_WARNING =
    "No supported conversation or action records were found in this session yet.";

// Which Codex records an entry came from: the older response-item records give way to the
// item events when a window holds both kinds.
enum class Origin { any, response_message, response_tool };

// Entries keep their whole text until the 120 that are shown are known; only those are masked
// and cut (see parse_window).
struct Collector {
  // entries and origins are kept index for index. CodexBranch::finish reads origins[i] as the
  // origin of entries[i].
  std::vector<AssistantEntry> entries;
  std::vector<Origin> origins;

  void push(const Json& record, std::string id, std::string_view kind, std::string title,
            std::string_view text, std::optional<std::string> status, Origin origin = Origin::any) {
    // Blank user, assistant and result texts are dropped. Action entries are kept even when their
    // text is blank.
    if (kind != "action" && is_blank(text)) return;
    // A missing or non-string timestamp leaves the entry's time unset.
    const Json& timestamp = member(record, "timestamp");
    entries.push_back(AssistantEntry{
        std::move(id),
        timestamp.is_string() ? std::optional<std::string>(timestamp.get<std::string>()) : std::nullopt,
        std::string(kind), std::move(title), std::string(text), std::move(status)});
    origins.push_back(origin);
  }
};

enum class Line { record, incomplete, unreadable };

// One line as one JSON value. A line that ends inside a value (still being written, or
// only blanks) is `incomplete`; any other failure, nesting past the limit included, is
// `unreadable`.
Line parse_line(std::string_view line, Json& out) {
  // Nesting depth is checked first, so a deeply nested line is refused before Json::parse ever
  // sees it.
  if (platform::nested_deeper_than(line)) return Line::unreadable;
  try {
    out = Json::parse(line.begin(), line.end());
    return Line::record;
  } catch (const Json::parse_error& e) {
    // An error position past the end of the line means the input ran out before the value closed,
    // as with a line still being written. An error inside the line means bad content.
    return e.byte > line.size() ? Line::incomplete : Line::unreadable;
  } catch (const Json::exception&) {
    return Line::unreadable;  // e.g. a number too large to hold
  }
}

bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// Either field marks the message as analysis, which is not shown.
bool is_analysis(const Json& payload) {
  return string(payload, "phase") == "analysis" || string(payload, "channel") == "analysis";
}

bool has_member(const Json& value, std::string_view name) {
  return value.is_object() && value.find(name) != value.end();
}

// The object's member names in ascending byte order, one per line.
std::string member_names(const Json& object) {
  std::string out;
  if (!object.is_object()) return out;
  std::vector<std::string_view> names;
  names.reserve(object.size());
  for (const auto& [name, value] : object.items()) names.push_back(name);
  std::sort(names.begin(), names.end());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += '\n';
    out += names[i];
  }
  return out;
}

// Accepts only integers that fit in int64. An unsigned value above INT64_MAX, a float or a
// non-number gives nothing, and the caller then uses the recorded status.
std::optional<std::int64_t> whole_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

class CodexBranch {
 public:
  // A cut window may start in the middle of a turn whose turn_context lies before the window. So
  // in_project_ starts false there, and records are skipped until a turn_context matches the
  // project.
  CodexBranch(bool cut, ProjectMatcher& project) : in_project_(!cut), project_(project) {}

  void record(const Json& rec, std::size_t index) {
    const std::string type = string(rec, "type");
    const Json& payload = member(rec, "payload");
    // The item flags are set from every record, in or out of the project. So one item event
    // anywhere in the window removes the matching response-item entries in finish.
    const bool completed_item = type == "event_msg" && string(payload, "type") == "item_completed";
    const Json& item = member(payload, "item");
    const std::string item_type = completed_item ? string(item, "type") : std::string();
    if (item_type == "AgentMessage" || item_type == "UserMessage") item_messages_ = true;
    if (item_type == "FileChange" || item_type == "McpToolCall" || item_type == "CommandExecution") {
      item_actions_ = true;
    }

    if (type == "turn_context") {
      const Json& cwd = member(payload, "cwd");
      // A turn_context with an empty or missing cwd leaves in_project_ as it was.
      if (cwd.is_string() && !cwd.get_ref<const std::string&>().empty()) {
        in_project_ = project_.matches(cwd.get_ref<const std::string&>());
      }
      return;
    }
    if (!in_project_) return;

    std::string record_id;
    // The payload type prefixes the id. A call and its output that share a call_id therefore get
    // different ids, "function_call:X" and "function_call_output:X". Without an id or call_id, the
    // timestamp and the record index are used instead.
    if (const Json& id = member(payload, "id"); id.is_string()) {
      record_id = fmt::format("{}:{}", string(payload, "type"), id.get_ref<const std::string&>());
    } else if (const Json& call = member(payload, "call_id"); call.is_string()) {
      record_id = fmt::format("{}:{}", string(payload, "type"), call.get_ref<const std::string&>());
    } else {
      record_id = fmt::format("{}:{}", string(rec, "timestamp"), index);
    }

    if (completed_item) {
      std::string item_id = string(item, "id");
      // An item event uses its own item id when it has one, so repeated events for one item
      // collapse to the last one in dedup.
      item_event(rec, item, item_type, item_id.empty() ? std::move(record_id) : std::move(item_id));
    } else if (type == "response_item") {
      response_item(rec, payload, std::move(record_id));
    }
  }

  // The entries, without the response-item kinds that item events replace.
  Collector finish() {
    Collector kept;
    for (std::size_t i = 0; i < out_.entries.size(); ++i) {
      Origin o = out_.origins[i];
      // An entry is dropped only if an item event of its kind appeared somewhere in the window.
      // Origin::any entries are always kept.
      if ((o == Origin::response_message && item_messages_) || (o == Origin::response_tool && item_actions_)) {
        continue;
      }
      kept.entries.push_back(std::move(out_.entries[i]));
      kept.origins.push_back(o);
    }
    return kept;
  }

 private:
  void item_event(const Json& rec, const Json& item, const std::string& item_type, std::string id) {
    if (item_type == "UserMessage") {
      std::string text = text_blocks(member(item, "content"));
      // User messages from item events pass the same injected-text filter as response-item user
      // messages.
      if (user_visible(text)) out_.push(rec, std::move(id), "user", "You", text, std::nullopt);
    } else if (item_type == "AgentMessage") {
      if (is_analysis(item)) return;
      out_.push(rec, std::move(id), "assistant", "Codex", text_blocks(member(item, "content")), std::nullopt);
    } else if (item_type == "FileChange") {
      out_.push(rec, std::move(id), "action", "File changes", member_names(member(item, "changes")),
                string(item, "status"));
    } else if (item_type == "McpToolCall") {
      std::string title = fmt::format("{} / {}", string(item, "server"), string(item, "tool"));
      const Json& result = member(item, "result");
      std::string text = fmt::format("{}\n\n{}", tool_preview(title, member(item, "arguments")), result_text(result));
      // An "isError" of true on the result overrides the item's status with "Failed".
      std::string status = is_true(member(result, "isError")) ? "Failed" : string(item, "status");
      out_.push(rec, std::move(id), "action", std::move(title), text, std::move(status));
    } else if (item_type == "CommandExecution") {
      std::string line = command_line(member(item, "command"));
      // The command is capped at COMMAND_LINE_LIMIT and the output at COMMAND_OUTPUT_LIMIT, each
      // masked separately. The whole text is capped again at ENTRY_TEXT_LIMIT in parse_window.
      std::string text = fmt::format("{}\n\n{}", safe_bounded(line, COMMAND_LINE_LIMIT),
                                     safe_bounded(string(item, "aggregated_output"), COMMAND_OUTPUT_LIMIT));
      std::string status;
      // The status is an integer exit code if there is one, else the item's own status, else
      // "Result unknown". The assignment inside the else-if keeps a non-empty recorded status.
      if (auto code = whole_i64(member(item, "exit_code"))) {
        status = fmt::format("Exit code {}", *code);
      } else if (status = string(item, "status"); status.empty()) {
        status = "Result unknown";
      }
      out_.push(rec, std::move(id), "action", "Command", text, std::move(status));
    }
  }

  void response_item(const Json& rec, const Json& payload, std::string id) {
    const std::string payload_type = string(payload, "type");
    if (payload_type == "message") {
      const std::string role = string(payload, "role");
      // Messages in any other role are never shown.
      if (role != "assistant" && role != "user") return;
      if (is_analysis(payload)) return;
      std::string text = text_blocks(member(payload, "content"));
      if (role == "user") {
        if (user_visible(text)) out_.push(rec, std::move(id), "user", "You", text, std::nullopt, Origin::response_message);
      } else {
        out_.push(rec, std::move(id), "assistant", "Codex", text, std::nullopt, Origin::response_message);
      }
    } else if (payload_type == "function_call" || payload_type == "custom_tool_call") {
      std::string name = string(payload, "name");
      static const Json null_value;
      // The input is "arguments" when that member exists, even if it is null, else "input", else
      // null. For a null input tool_preview gives "Recorded tool: <name>".
      const Json& input = has_member(payload, "arguments") ? member(payload, "arguments")
                          : has_member(payload, "input")   ? member(payload, "input")
                                                           : null_value;
      std::string text = tool_preview(name, input);
      out_.push(rec, std::move(id), "action", std::move(name), text, "Requested", Origin::response_tool);
    } else if (payload_type == "function_call_output" || payload_type == "custom_tool_call_output") {
      // A shell call's output is JSON text: show its text, and its exit code as the status.
      const Json& output = member(payload, "output");
      std::string status = "Recorded";
      std::string text;
      // When the output is JSON text of the recorded shape, the exit code in its metadata becomes
      // the status. Otherwise the whole output value is previewed and the status stays "Recorded".
      if (auto recorded = recorded_output(output)) {
        if (auto code = whole_i64(member(member(*recorded, "metadata"), "exit_code"))) {
          status = fmt::format("Exit code {}", *code);
        }
        text = result_text(*recorded);
        if (is_blank(text)) text = NO_RESULT_PREVIEW;  // keeps the exit code in view
      } else {
        text = result_text(output);
      }
      out_.push(rec, std::move(id), "result", "Tool result", text, std::move(status), Origin::response_tool);
    }
  }

  bool in_project_;
  // The matcher is borrowed. It must outlive the branch, and it caches answers across all records
  // of the window.
  ProjectMatcher& project_;
  bool item_messages_ = false;
  bool item_actions_ = false;
  Collector out_;
};

class ClaudeBranch {
 public:
  explicit ClaudeBranch(ProjectMatcher& project) : project_(project) {}

  void record(const Json& rec, std::size_t index) {
    // Records marked as sidechain are skipped entirely.
    if (is_true(member(rec, "isSidechain"))) return;
    const Json& cwd = member(rec, "cwd");
    // Each record carries its own cwd and is filtered on its own. A record without a cwd is kept,
    // since there is nothing to compare.
    if (cwd.is_string() && !cwd.get_ref<const std::string&>().empty() &&
        !project_.matches(cwd.get_ref<const std::string&>())) {
      return;
    }
    const std::string type = string(rec, "type");
    if (type != "user" && type != "assistant") return;
    std::string record_id = string(rec, "uuid");
    if (record_id.empty()) record_id = std::to_string(index);

    const Json& content = member(member(rec, "message"), "content");
    std::string text = text_blocks(content);
    // Assistant text is always shown when non-empty; user text is shown only if it was not
    // injected. The message entry and its tool blocks share record_id, and each block's id gets
    // ":b" appended.
    if (!text.empty() && (type == "assistant" || user_visible(text))) {
      out_.push(rec, record_id, type, type == "user" ? "You" : "Claude Code", text, std::nullopt);
    }
    if (!content.is_array()) return;
    for (std::size_t b = 0; b < content.size(); ++b) {
      const Json& block = content[b];
      const std::string block_type = string(block, "type");
      if (block_type == "tool_use") {
        std::string name = string(block, "name");
        // Remembers the name for each tool_use id, so a later tool_result, in this record or a
        // later one, can be titled with it. A result whose use was skipped or fell before the
        // window gets the title "Tool".
        tool_names_[string(block, "id")] = name;
        std::string preview = tool_preview(name, member(block, "input"));
        out_.push(rec, fmt::format("{}:{}", record_id, b), "action", std::move(name), preview, "Requested");
      } else if (block_type == "tool_result") {
        auto it = tool_names_.find(string(block, "tool_use_id"));
        std::string name = it == tool_names_.end() ? std::string("Tool") : it->second;
        std::string result = text_blocks(member(block, "content"));
        // An empty result still gets an entry with the fixed sentence, so its Completed or Failed
        // status is shown.
        if (result.empty()) result = NO_RESULT_PREVIEW;
        out_.push(rec, fmt::format("{}:{}", record_id, b), "result", fmt::format("{} result", name), result,
                  is_true(member(block, "is_error")) ? "Failed" : "Completed");
      }
    }
  }

  // Moves the collector out; the branch is not used after this.
  Collector finish() { return std::move(out_); }

 private:
  ProjectMatcher& project_;
  std::unordered_map<std::string, std::string> tool_names_;
  Collector out_;
};

// Only the last entry of each id, the kept entries in their list order.
std::vector<AssistantEntry> dedup(std::vector<AssistantEntry> entries) {
  // Walks from the end, so the first time an id is seen marks its last occurrence. With ids a, b,
  // a the flags become false, true, true, leaving b and then the second a.
  std::vector<bool> keep(entries.size(), false);
  {
    // seen holds views into the entries' ids. Its scope ends before the entries are moved, so no
    // view outlives its string.
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries.size());
    for (std::size_t i = entries.size(); i-- > 0;) keep[i] = seen.insert(entries[i].id).second;
  }
  std::vector<AssistantEntry> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (keep[i]) out.push_back(std::move(entries[i]));
  }
  return out;
}

}  // namespace

SessionEntries parse_window(std::string_view window, bool cut, std::string_view provider, ProjectMatcher& project) {
  // Both branches are built but only one is fed. Any provider other than "codex" takes the
  // ClaudeBranch path.
  const bool codex = provider == "codex";
  CodexBranch codex_branch(cut, project);
  ClaudeBranch claude_branch(project);
  std::size_t unreadable = 0;

  std::size_t pos = 0;
  if (cut) {
    // The window starts inside a line: its first line is the tail of an earlier record.
    std::size_t first = window.find('\n');
    // A cut window with no newline at all yields no records.
    pos = first == std::string_view::npos ? window.size() : first + 1;
  }
  std::size_t index = 0;
  Json record;
  while (pos < window.size()) {
    std::size_t end = window.find('\n', pos);
    if (end == std::string_view::npos) end = window.size();
    std::string_view line = window.substr(pos, end - pos);
    pos = end + 1;
    // Empty lines, such as the one after a trailing newline, are skipped without counting.
    if (line.empty()) continue;
    switch (parse_line(line, record)) {
      case Line::incomplete:
        // Incomplete lines are skipped silently, since the last line of a file still being written
        // can be partial.
        continue;
      case Line::unreadable:
        ++unreadable;
        continue;
      case Line::record:
        break;
    }
    if (codex) {
      codex_branch.record(record, index);
    } else {
      claude_branch.record(record, index);
    }
    // index counts only parsed records, so ids built from it skip the lines that failed.
    ++index;
  }

  Collector collected = codex ? codex_branch.finish() : claude_branch.finish();
  SessionEntries out;
  // Dedup runs before the entry limit, so the limit counts distinct entries.
  out.entries = dedup(std::move(collected.entries));
  if (cut) out.warnings.emplace_back(WINDOW_CUT_WARNING);
  if (unreadable > 0) out.warnings.emplace_back(UNREADABLE_WARNING);
  if (out.entries.size() > ENTRY_LIMIT) {
    // Keeps the newest ENTRY_LIMIT entries by erasing from the front.
    out.entries.erase(out.entries.begin(), out.entries.end() - ENTRY_LIMIT);
    out.warnings.emplace_back(ENTRY_LIMIT_WARNING);
  } else if (out.entries.empty()) {
    out.warnings.emplace_back(NO_ENTRIES_WARNING);
  }
  // Masking and cutting come last and touch at most ENTRY_LIMIT entries, so discarded entries are
  // never masked.
  for (AssistantEntry& entry : out.entries) entry.text = safe_bounded(entry.text, ENTRY_TEXT_LIMIT);
  return out;
}

Result<SessionEntries> read_session(const std::filesystem::path& path, std::string_view provider,
                                    ProjectMatcher& project) {
  auto file = platform::RegularFile::open(path);
  if (!file) return fail(fmt::format("Could not open the selected conversation: {}", file.error()));
  const std::uint64_t length = file->size();
  // A file shorter than the window, or exactly as long, is read from byte 0.
  const std::uint64_t start = length >= SESSION_WINDOW_BYTES ? length - SESSION_WINDOW_BYTES : 0;
  std::string window;
  TOLVANE_TRY(file->read_at(start, SESSION_WINDOW_BYTES, window));
  // The window counts as cut only when the file is longer than SESSION_WINDOW_BYTES. A file of
  // exactly that length is parsed from its first line.
  return parse_window(window, length > SESSION_WINDOW_BYTES, provider, project);
}

}  // namespace tolvane::assistant_sessions

/*
 * Builds synthetic session files from one seeded mt19937_64: codex_text and claude_text append
 * JSON lines until the text reaches a requested size, drawing filler prose from words and
 * timestamps from iso. generate_history gives each session a project folder, a modification time
 * within 30 days before kNowMs and a log-uniform size, writes all Codex sessions first and then
 * the Claude ones, and stamps each file's mtime. write_codex_session writes one Codex session and
 * pads it so that a trailing byte window starts on a line boundary. One rng is threaded through
 * every helper, so the order of its draws fixes every file, and an added draw changes all later
 * output.
 */
#include "generate.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tolvane::bench {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Fixed reference time in epoch milliseconds; every generated timestamp lies at most 30 days
// before it, so the output never depends on the clock.
constexpr std::int64_t kNowMs = 1'750'000'000'000;
constexpr std::int64_t kDayMs = 86'400'000;

// Appends random vocabulary words until at least chars characters are there, so the result may run
// over by one word; about one separator in twelve is a newline, which gives multi-line text.
std::string words(std::mt19937_64& rng, std::size_t chars) {
  static const char* vocabulary[] = {"the", "build", "test", "fails", "because", "module", "returns", "an",
                                     "error", "when", "path", "is", "empty", "fix", "parser", "cache", "value",
                                     "function", "line", "file", "changed", "ok", "run", "cargo", "src/lib.rs"};
  std::string out;
  out.reserve(chars + 16);
  while (out.size() < chars) {
    if (!out.empty()) out += (rng() % 12 == 0) ? '\n' : ' ';
    out += vocabulary[rng() % std::size(vocabulary)];
  }
  return out;
}

// UTC ISO 8601 time with milliseconds, e.g. a time 1500 ms past a whole second ends in ".500Z";
// the millisecond part assumes ms is not negative.
std::string iso(std::int64_t ms) {
  std::time_t s = ms / 1000;
  std::tm tm{};
  ::gmtime_r(&s, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
}

// Access and modification times get the same value, e.g. 1234 ms becomes 1 s and 234,000,000 ns.
void set_mtime(const fs::path& path, std::int64_t ms) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1'000'000;
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Creates missing parent folders, replaces any existing file and returns the length of text as the
// byte count.
std::uint64_t write_lines(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return text.size();
}

// Emits one session_meta line and then whole turns until out reaches bytes, so the text overshoots
// by up to one turn of several kilobytes; all lines of a turn share the timestamp t.
std::string codex_text(const std::string& project, std::size_t bytes, std::mt19937_64& rng, std::int64_t start_ms) {
  std::string out;
  out.reserve(bytes + 8192);
  std::int64_t t = start_ms;
  auto line = [&](const Json& j) { out += j.dump(); out += '\n'; };
  // The low 48 bits of one draw become the id's twelve hex digits.
  const std::string id = fmt::format("0199{:012x}", rng() & 0xffffffffffff);
  line({{"timestamp", iso(t)}, {"type", "session_meta"},
        {"payload", {{"id", id}, {"timestamp", iso(t)}, {"cwd", project}, {"originator", "codex_cli_rs"},
                     {"cli_version", "0.44.0"}, {"instructions", words(rng, 2500)}, {"source", rng() % 3 ? "cli" : "vscode"},
                     {"git", {{"commit_hash", "4f1c2e9a"}, {"branch", "main"}, {"repository_url", "git@example.invalid:a/b.git"}}}}}});
  int call = 0;
  bool items = rng() % 2 == 0;  // half the sessions use the newer item events
  while (out.size() < bytes) {
    // Each turn starts 1 to 21 seconds after the previous one.
    t += 1000 + static_cast<std::int64_t>(rng() % 20000);
    line({{"timestamp", iso(t)}, {"type", "turn_context"},
          {"payload", {{"cwd", project}, {"approval_policy", "on-request"}, {"sandbox_policy", {{"mode", "workspace-write"}}},
                       {"model", "gpt-5-codex"}, {"summary", "auto"}}}});
    line({{"timestamp", iso(t)}, {"type", "response_item"},
          {"payload", {{"type", "message"}, {"role", "user"},
                       {"content", Json::array({{{"type", "input_text"}, {"text", words(rng, 200)}}})}}}});
    line({{"timestamp", iso(t)}, {"type", "response_item"},
          {"payload", {{"type", "reasoning"}, {"summary", Json::array()}, {"encrypted_content", std::string(1200, 'Q')}}}});
    // Three tool calls per turn, with ids call_0, call_1 and so on counted across the whole
    // session; each output is 500 to 6499 characters of words.
    for (int k = 0; k < 3; ++k) {
      std::string call_id = fmt::format("call_{}", call++);
      std::string output = words(rng, 500 + rng() % 6000);
      if (items) {
        line({{"timestamp", iso(t)}, {"type", "event_msg"},
              {"payload", {{"type", "item_completed"}, {"thread_id", id}, {"turn_id", "t"},
                           {"item", {{"type", "CommandExecution"}, {"id", call_id},
                                     {"command", Json::array({"bash", "-lc", "cargo test --all"})},
                                     {"aggregated_output", output}, {"exit_code", rng() % 4 ? 0 : 101},
                                     {"status", "completed"}}}}}});
      } else {
        // In the older shape a call is split into a function_call line and a function_call_output
        // line joined by call_id, with the arguments and the output held as JSON text inside
        // strings.
        line({{"timestamp", iso(t)}, {"type", "response_item"},
              {"payload", {{"type", "function_call"}, {"name", "shell"},
                           {"arguments", R"({"command":["bash","-lc","cargo test --all"],"workdir":")" + project + R"("})"},
                           {"call_id", call_id}}}});
        line({{"timestamp", iso(t)}, {"type", "response_item"},
              {"payload", {{"type", "function_call_output"}, {"call_id", call_id},
                           {"output", Json{{"output", output}, {"metadata", {{"exit_code", 0}, {"duration_seconds", 1.2}}}}.dump()}}}});
      }
    }
    line({{"timestamp", iso(t)}, {"type", "event_msg"},
          {"payload", {{"type", "token_count"}, {"info", {{"total_token_usage", {{"input_tokens", 12000}, {"output_tokens", 800}}}}}}}});
    Json reply = {{"type", "message"}, {"role", "assistant"},
                  {"content", Json::array({{{"type", "output_text"}, {"text", words(rng, 800)}}})}};
    if (items) {
      line({{"timestamp", iso(t)}, {"type", "event_msg"},
            {"payload", {{"type", "item_completed"}, {"thread_id", id}, {"turn_id", "t"},
                         {"item", {{"type", "AgentMessage"}, {"id", fmt::format("msg_{}", call)},
                                   {"content", Json::array({{{"type", "text"}, {"text", words(rng, 800)}}})}}}}}});
    } else {
      line({{"timestamp", iso(t)}, {"type", "response_item"}, {"payload", reply}});
    }
  }
  return out;
}

// Same growth rule as codex_text: a summary line, then rounds of a user prompt, three tool_use and
// tool_result pairs matched by id, and a thinking plus text reply, until out reaches bytes.
std::string claude_text(const std::string& project, std::size_t bytes, std::mt19937_64& rng, std::int64_t start_ms) {
  std::string out;
  out.reserve(bytes + 8192);
  std::int64_t t = start_ms;
  auto line = [&](const Json& j) { out += j.dump(); out += '\n'; };
  const std::string session = fmt::format("{:08x}-5d1c-4c2b-9a8e-{:012x}", rng() & 0xffffffff, rng() & 0xffffffffffff);
  line({{"type", "summary"}, {"summary", "Fix the failing parser tests"}, {"leafUuid", "x"}});
  int n = 0;
  std::string parent;
  // Each record points to the previous one through parentUuid, the first one to null, and its uuid
  // embeds the running counter n, so uuids within a session differ.
  auto record = [&](const std::string& type, const Json& content) {
    std::string uuid = fmt::format("{:08x}-0000-4000-8000-{:012x}", n++, rng() & 0xffffffffffff);
    Json message = type == "user" ? Json{{"role", "user"}, {"content", content}}
                                  : Json{{"id", "msg_01"}, {"type", "message"}, {"role", "assistant"},
                                         {"model", "claude-sonnet-4-5"}, {"content", content},
                                         {"usage", {{"input_tokens", 4}, {"output_tokens", 120}}}};
    line({{"parentUuid", parent.empty() ? Json(nullptr) : Json(parent)}, {"isSidechain", false}, {"userType", "external"},
          {"cwd", project}, {"sessionId", session}, {"version", "2.0.14"}, {"gitBranch", "main"},
          {"entrypoint", rng() % 3 ? "cli" : "claude-vscode"}, {"type", type}, {"message", message},
          {"uuid", uuid}, {"timestamp", iso(t)}});
    parent = uuid;
  };
  while (out.size() < bytes) {
    t += 1000 + static_cast<std::int64_t>(rng() % 20000);
    record("user", words(rng, 200));
    for (int k = 0; k < 3; ++k) {
      std::string id = fmt::format("toolu_{:016x}", rng());
      record("assistant", Json::array({{{"type", "text"}, {"text", words(rng, 150)}},
                                       {{"type", "tool_use"}, {"id", id}, {"name", "Bash"},
                                        {"input", {{"command", "cargo test"}, {"description", "Run the tests"}}}}}));
      record("user", Json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", words(rng, 500 + rng() % 6000)},
                                   {"is_error", false}}}));
    }
    record("assistant", Json::array({{{"type", "thinking"}, {"thinking", words(rng, 400)}, {"signature", std::string(300, 'S')}},
                                     {{"type", "text"}, {"text", words(rng, 800)}}}));
  }
  return out;
}

}  // namespace

// Worked padding: with 10 bytes of text and a 4-byte window, start is 6; if the line holding byte
// 6 ends with its newline at byte 7, two newlines are appended, the size becomes 12 and the window
// now starts at byte 8, just after that newline.
std::uint64_t write_codex_session(const fs::path& path, const std::string& project, std::size_t bytes,
                                  std::uint64_t seed, std::size_t window) {
  std::mt19937_64 rng(seed);
  std::string text = codex_text(project, bytes, rng, kNowMs - kDayMs);
  if (window > 0 && text.size() > window) {
    // Empty lines at the end move the window's start to the beginning of a line.
    std::size_t start = text.size() - window;
    // Every line ends in a newline, so find succeeds at or before the last byte; when byte start-1
    // is already a newline, nothing is added.
    if (text[start - 1] != '\n') text.append(text.find('\n', start) + 1 - start, '\n');
  }
  return write_lines(path, text);
}

// The fixed seed makes the tree identical for equal shapes; projects must be at least 1, because
// each session picks its folder by a modulo over them.
Generated generate_history(const fs::path& home, const fs::path& projects, const HistoryShape& shape) {
  std::mt19937_64 rng(20250601);
  std::vector<std::string> folders;
  for (int p = 0; p < shape.projects; ++p) {
    folders.push_back((projects / fmt::format("p{}", p)).string());
    fs::create_directories(folders.back());
  }
  // Sizes are log-uniform: with the defaults span is ln 50 ≈ 3.91, and u = 0.5 gives 10240 × √50 ≈
  // 72,408 bytes, the geometric middle of the range.
  const double span = std::log(static_cast<double>(shape.max_bytes) / static_cast<double>(shape.min_bytes));
  auto size = [&] {
    double u = static_cast<double>(rng() % 1'000'000) / 1'000'000.0;
    return static_cast<std::size_t>(static_cast<double>(shape.min_bytes) * std::exp(u * span));
  };
  Generated g;
  for (int i = 0; i < shape.codex_sessions + shape.claude_sessions; ++i) {
    // Codex sessions take the first indexes and Claude sessions the rest.
    const bool codex = i < shape.codex_sessions;
    const std::string& project = folders[rng() % folders.size()];
    // Modified somewhere in the 30 days up to kNowMs, and started one hour earlier.
    const std::int64_t modified = kNowMs - static_cast<std::int64_t>(rng() % (30 * kDayMs));
    const std::int64_t started = modified - 3'600'000;
    fs::path path;
    std::string text;
    if (codex) {
      // Codex files go into year, month and day folders taken from the modification time, and are
      // named after the start time to the second plus the four-digit index, which keeps names
      // unique.
      path = home / ".codex/sessions" / iso(modified).substr(0, 4) / iso(modified).substr(5, 2) / iso(modified).substr(8, 2) /
             fmt::format("rollout-{}-{:04}.jsonl", iso(started).substr(0, 19), i);
      text = codex_text(project, size(), rng, started);
    } else {
      std::string folder = project;
      // The project path with every slash turned into a dash names the folder, e.g. /w/projects/p3
      // becomes -w-projects-p3.
      for (char& c : folder) c = c == '/' ? '-' : c;
      path = home / ".claude/projects" / folder / fmt::format("{:08x}-5d1c-4c2b-9a8e-{:012x}.jsonl", i, rng() & 0xffffffffffff);
      text = claude_text(project, size(), rng, started);
    }
    g.bytes += write_lines(path, text);
    // Set after the write, since writing the file would otherwise stamp it with the current time.
    set_mtime(path, modified);
    ++g.files;
  }
  return g;
}

}  // namespace tolvane::bench

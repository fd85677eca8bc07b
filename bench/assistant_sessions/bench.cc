// Benchmark of get_assistant_activity against shell pipelines doing the least comparable
// work: listing every session file and reading its head; reading one long session's
// window and parsing its records. Usage: assistant_sessions_bench WORK_FOLDER [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assistant_sessions/commands.h"
#include "generate.h"
#include "git/git_cache.h"
#include "lib/app_config.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolvane::Json;

// Elapsed steady-clock time as fractional milliseconds, so sub-millisecond runs still register.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value so sorting leaves the caller's samples untouched; an even count
// averages the two middle values, e.g. {4,1,3,2} sorts to {1,2,3,4} and gives 2.5. The vector must
// not be empty, which main ensures by keeping runs at least 1.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Single quotes keep spaces in the work folder from splitting the path when the line goes through
// the shell.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// True only when std::system reports exit status 0.
bool shell(const std::string& line) { return std::system(line.c_str()) == 0; }

// Median milliseconds of the command under test and of its shell baseline.
struct Pair {
  double ours, baseline;
};

// Alternates the two so that both see the same state of the machine; one warm-up each.
Pair measure(int runs, const std::function<void()>& ours, const std::function<void()>& baseline) {
  ours();
  baseline();
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    ours();
    a.push_back(ms_since(t));
    t = Clock::now();
    baseline();
    b.push_back(ms_since(t));
  }
  return {median(a), median(b)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORK_FOLDER [RUNS]\n", argv[0]);
    return 2;
  }
  const fs::path work = argv[1];
  // A RUNS value below 1 or unparsable (atoi gives 0) is raised to 1; without the argument, 11
  // runs are timed.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
  const fs::path history = work / "history-home", single = work / "single-home", projects = work / "projects";
  const fs::path config = work / "config";
  fs::create_directories(config);
  {
    // A config that enables assistant_history, written into the fresh config folder that is passed
    // to the App below.
    FILE* f = std::fopen((config / "privacy.json").c_str(), "w");
    std::fputs("{\"assistant_history\":true}", f);
    std::fclose(f);
  }

  // SESSIONS (2,500) and SESSION_MB (5) make the fixtures smaller, for a quick run; four
  // fifths of the sessions are Codex's.
  tolvane::bench::HistoryShape shape;
  // With SESSIONS=2500 the split is 2000 Codex and 500 Claude sessions; the floor of 2 gives one
  // of each.
  if (const char* sessions = std::getenv("SESSIONS")) {
    const int count = std::max(2, std::atoi(sessions));
    shape.codex_sessions = count * 4 / 5;
    shape.claude_sessions = count - shape.codex_sessions;
  }
  const char* session_mb = std::getenv("SESSION_MB");
  // SESSION_MB counts whole mebibytes and is at least 1; the default of 5 gives 5,242,880 bytes
  // for the long session.
  const std::size_t big_size = static_cast<std::size_t>(session_mb ? std::max(1, std::atoi(session_mb)) : 5) * 1024 * 1024;
  auto t = Clock::now();
  tolvane::bench::Generated g = tolvane::bench::generate_history(history, projects, shape);
  const fs::path big = single / ".codex/sessions/2025/06/01/rollout-2025-06-01T10-00-00-big.jsonl";
  const std::string project = (projects / "p0").string();
  // The window equals the 4194304 bytes the tail baseline reads, so the file's last 4 MiB start on
  // a whole line and jq gets only complete records; seed 7 keeps this file apart from the
  // history's stream.
  const std::uint64_t big_bytes = tolvane::bench::write_codex_session(big, project, big_size, 7, 4194304);
  fmt::print("fixtures: {} session files, {:.0f} MB, and one session of {:.1f} MB, written in {:.1f} s\n", g.files,
             static_cast<double>(g.bytes) / 1e6, static_cast<double>(big_bytes) / 1e6, ms_since(t) / 1000);
  // Flushes the freshly written fixtures to disk so that their writeback does not overlap the
  // timed runs.
  std::system("sync");

  tolvane::Runtime runtime;
  tolvane::git::GitCache cache;
  tolvane::App app{tolvane::app_config(), config, cache, runtime, {}};
  ::unsetenv("CODEX_HOME");
  ::unsetenv("CLAUDE_CONFIG_DIR");
  const Json args{{"projectPath", project}, {"sessionId", nullptr}};
  std::size_t sessions = 0, entries = 0;
  // Each run points HOME at one fixture tree and keeps the counts of its result; a failed call
  // ends the program with status 1 instead of timing an error path.
  auto command = [&](const fs::path& home) {
    ::setenv("HOME", home.c_str(), 1);
    auto result = tolvane::assistant_sessions::get_assistant_activity(tolvane::Args(args), app);
    if (!result) {
      std::fprintf(stderr, "get_assistant_activity failed: %s\n", result.error().c_str());
      std::exit(1);
    }
    sessions = (*result)["sessions"].size();
    entries = (*result)["entries"].size();
  };

  // Whole-history baseline: list every .jsonl file under both trees and read its first 24 lines,
  // with the output discarded.
  const std::string heads = fmt::format("find {} {} -name '*.jsonl' | xargs head -n 24 > /dev/null",
                                        quoted(history / ".codex/sessions"), quoted(history / ".claude/projects"));
  // One-session baseline: read the long file's last 4 MiB and parse each JSON value with jq.
  const std::string window = fmt::format("tail -c 4194304 {} | jq -c . > /dev/null", quoted(big));

  Pair discovery = measure(runs, [&] { command(history); }, [&] { shell(heads); });
  fmt::print("\nwhole history ({} files): get_assistant_activity {:.1f} ms (sessions {}, entries {})\n", g.files,
             discovery.ours, sessions, entries);
  fmt::print("  baseline  {}\n            {:.1f} ms\n", heads, discovery.baseline);
  fmt::print("  ratio     {:.2f}x\n", discovery.ours / discovery.baseline);

  Pair session = measure(runs, [&] { command(single); }, [&] { shell(window); });
  // entries holds the count from the last run of command, which measure always makes on the
  // single-session home here.
  fmt::print("\none {:.1f} MB session: get_assistant_activity {:.1f} ms (entries {})\n",
             static_cast<double>(big_bytes) / 1e6, session.ours, entries);
  fmt::print("  baseline  tail -c 4194304 FILE | jq -c .\n            {:.1f} ms\n", session.baseline);
  fmt::print("  ratio     {:.2f}x\n", session.ours / session.baseline);
  fmt::print("\nmedians of {} runs each; target: ratio <= 1.0x\n", runs);
  // Machine-readable summary lines; a ratio below 1 means get_assistant_activity beat its
  // baseline.
  fmt::print("BENCH assistant_sessions whole-history ratio={:.2f} target=<=1.0 baseline={}\n",
             discovery.ours / discovery.baseline, "find … | xargs head -n 24 over every session file");
  fmt::print("BENCH assistant_sessions one-session ratio={:.2f} target=<=1.0 baseline={}\n",
             session.ours / session.baseline, "tail -c 4194304 FILE | jq -c . of the long session");
  return 0;
}

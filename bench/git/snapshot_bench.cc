// Project snapshot benchmark.
//   snapshot_bench make DIR FILES MODIFIED UNTRACKED   builds a repository fixture
//   snapshot_bench measure DIR RUNS                    snapshot against the raw commands
//   snapshot_bench burst DIR...                        one snapshot of each folder, all at once
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "activity/snapshot.h"
#include "git/runner.h"
#include "platform/process.h"

namespace {

using namespace tolvane;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy so the caller's order is kept; for an even count it returns the upper of the middle
// two (four values give index 2), and it needs at least one value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Used only to build the fixture: a failed launch or a nonzero exit ends the program with status
// 1.
void run(const std::string& folder, std::vector<std::string> argv) {
  platform::ProcessOptions options;
  options.argv = std::move(argv);
  options.cwd = folder;
  options.deadline = std::chrono::milliseconds{0};
  auto r = platform::run_process(options);
  if (!r || r->exit_code != 0) {
    std::fprintf(stderr, "fixture command failed: %s\n", r ? r->err.c_str() : r.error().c_str());
    std::exit(1);
  }
}

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file of the fixture committed a moment ago, after every other tracked path in byte order.
const std::string kJustCommitted = "src/zz/index.ts";

// Files go 100 to a folder, so file 250 is written as src/m002/file00250.ts.
int make(const std::string& dir, int files, int modified, int untracked) {
  const int per_folder = 100;
  std::filesystem::create_directories(dir + "/src/zz");
  for (int i = 0; i < files; ++i) {
    std::string folder = fmt::format("{}/src/m{:03}", dir, i / per_folder);
    // Each folder is created when its first file (i a multiple of 100) comes up.
    if (i % per_folder == 0) std::filesystem::create_directories(folder);
    write(fmt::format("{}/file{:05}.ts", folder, i), fmt::format("export const value{} = {};\n", i, i));
  }
  run(dir, {"git", "init", "-q", "-b", "main"});
  // Packed once, in the foreground: a background gc would disturb the figures.
  run(dir, {"git", "config", "gc.auto", "0"});
  run(dir, {"git", "add", "-A"});
  // The history is a month old but for one commit made just now, of the path that sorts last.
  const std::string month_ago = fmt::format("@{} +0000", static_cast<long long>(std::time(nullptr)) - 30 * 24 * 3600);
  // Both dates are set so the bulk commit falls outside the two-day window of the log call in
  // raw_commands, and only the later commit falls inside it.
  run(dir, {"env", "GIT_AUTHOR_DATE=" + month_ago, "GIT_COMMITTER_DATE=" + month_ago, "git", "commit", "-q", "-m", "fixture"});
  write(dir + "/" + kJustCommitted, "export const saved = true;\n");
  run(dir, {"git", "add", "--", kJustCommitted});
  run(dir, {"git", "commit", "-q", "-m", "just now"});
  run(dir, {"git", "gc", "-q"});
  for (int i = 0; i < modified; ++i) {
    // Modified files are spaced evenly: 1000 files with 4 modified rewrites files 0, 250, 500 and
    // 750; if MODIFIED exceeds FILES the stride is 0 and file 0 is rewritten each time.
    int n = i * (files / std::max(modified, 1));
    write(fmt::format("{}/src/m{:03}/file{:05}.ts", dir, n / per_folder, n), "export const changed = true;\n");
  }
  std::filesystem::create_directories(dir + "/scratch");
  for (int i = 0; i < untracked; ++i) write(fmt::format("{}/scratch/new{:05}.ts", dir, i), "new\n");
  // Refreshes the stat data cached in the index, so the status calls that follow see only the real
  // modifications.
  run(dir, {"git", "update-index", "-q", "--refresh"});
  return 0;
}

// The same Git calls a snapshot makes, run plainly, then an lstat of each listed path.
double raw_commands(const std::string& folder, std::size_t lstat_limit, std::size_t* listed) {
  // The timing covers the six Git calls, the listing and every lstat.
  auto start = Clock::now();
  const std::vector<std::vector<std::string>> calls = {
      {"git", "rev-parse", "--is-inside-work-tree", "--show-prefix"},
      {"git", "symbolic-ref", "--quiet", "--short", "HEAD"},
      {"git", "status", "--porcelain=v1", "-z", "--untracked-files=all", "--ignore-submodules=dirty"},
      {"git", "rev-parse", "--verify", "HEAD"},
      {"git", "log", "-20", "--format=%H%x09%h%x09%cI%x09%s", "--no-color"},
      {"git", "-c", "log.showRoot=false", "log", "-z", "--format=", "--name-only", "--no-renames", "--relative",
       "--diff-merges=first-parent", "--max-count=1000", "--since=2.days.ago"},
  };
  for (const auto& argv : calls) {
    platform::ProcessOptions options;
    options.argv = argv;
    options.cwd = folder;
    (void)platform::run_process(options);
  }
  platform::ProcessOptions ls;
  // Tracked paths and untracked, non-ignored ones, separated by NUL bytes.
  ls.argv = {"git", "ls-files", "--cached", "--others", "--exclude-standard", "-z"};
  ls.cwd = folder;
  auto out = platform::run_process(ls);
  std::size_t count = 0;
  if (out) {
    std::string_view bytes = out->out;
    std::size_t pos = 0;
    struct stat st;
    // Stops at lstat_limit; after the final NUL, pos reaches the end and the loop ends.
    while (pos < bytes.size() && count < lstat_limit) {
      std::size_t end = bytes.find('\0', pos);
      if (end == std::string_view::npos) end = bytes.size();
      std::string path = folder + "/" + std::string(bytes.substr(pos, end - pos));
      ::lstat(path.c_str(), &st);
      ++count;
      pos = end + 1;
    }
  }
  *listed = count;
  return ms_since(start);
}

// Each run times one snapshot, then the raw calls twice: once with an lstat of every listed path
// and once capped at the snapshot's path limit. Medians are compared, and the headline ratio uses
// the capped baseline.
int measure(const std::string& folder, int runs) {
  Runtime runtime;
  std::vector<double> snapshot_ms, raw_all_ms, raw_inspected_ms;
  std::size_t all = 0, inspected = 0;
  activity::ProjectSnapshot last;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    auto snapshot = activity::take_snapshot(folder, runtime);
    snapshot_ms.push_back(ms_since(start));
    if (!snapshot) {
      std::fprintf(stderr, "snapshot failed: %s\n", snapshot.error().c_str());
      return 1;
    }
    last = std::move(*snapshot);
    raw_all_ms.push_back(raw_commands(folder, SIZE_MAX, &all));
    raw_inspected_ms.push_back(raw_commands(folder, activity::SNAPSHOT_PATH_LIMIT, &inspected));
  }
  double snap = median(snapshot_ms), raw_all = median(raw_all_ms), raw_inspected = median(raw_inspected_ms);
  std::printf("repository: %zu listed paths, %u uncommitted changes; snapshot inspected %llu, listed %zu, truncated %s\n",
              all, last.git.uncommitted_changes_count, static_cast<unsigned long long>(last.scanned_files),
              last.files.size(), last.truncated ? "yes" : "no");
  for (const std::string& warning : last.warnings) std::printf("  warning: %s\n", warning.c_str());
  // Whether the check looks at the file committed just now: saving it again (same bytes, a
  // new time) must change the fingerprint.
  ::utimensat(AT_FDCWD, (folder + "/" + kJustCommitted).c_str(), nullptr, 0);
  auto saved = activity::take_snapshot(folder, runtime);
  std::printf("  a save of the file committed just now (%s) %s the fingerprint\n", kJustCommitted.c_str(),
              saved && saved->fingerprint != last.fingerprint ? "changes" : "does NOT change");
  std::printf("median of %d runs:\n", runs);
  std::printf("  get_project_snapshot                        %8.1f ms\n", snap);
  std::printf("  raw git calls + lstat of all %6zu paths    %8.1f ms   ratio %.2f\n", all, raw_all, snap / raw_all);
  std::printf("  raw git calls + lstat of the %6zu inspected %7.1f ms   ratio %.2f (target <= 1.20)\n", inspected,
              raw_inspected, snap / raw_inspected);
  std::printf("BENCH git snapshot ratio=%.2f target=<=1.20 baseline=the same raw git calls and an lstat of each inspected path\n",
              snap / raw_inspected);
  return 0;
}

// Git processes whose parent is this process, right now.
int git_children() {
  // Scans numeric /proc entries and reads each process's stat line to find its name and parent.
  int count = 0;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(fmt::format("/proc/{}/stat", entry->d_name));
    std::string line;
    std::getline(stat, line);
    // The name lies between the first "(" and the last ")", which holds even when the name itself
    // contains ")".
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string comm = line.substr(open + 1, close - open - 1);
    int ppid = 0;
    char state = 0;
    // After the closing parenthesis come the state and then the parent pid.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    // Counts only direct children named git; processes they start are not counted.
    if (ppid == self && comm == "git") ++count;
  }
  ::closedir(proc);
  return count;
}

// Hands one snapshot per folder to the runtime at once and waits on the `done` counter, while a
// sampler thread polls the number of git children every 5 ms.
int burst(const std::vector<std::string>& folders) {
  Runtime runtime;
  std::atomic<int> done{0}, failed{0};
  std::atomic<bool> sampling{true};
  int peak = 0;
  std::thread sampler([&] {
    while (sampling) {
      // `peak` is a plain int written only by the sampler; the join below makes it safe to read
      // afterwards.
      peak = std::max(peak, git_children());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto start = Clock::now();
  for (const std::string& folder : folders) {
    // The task captures `done`, `failed` and `runtime` by reference; the wait loop keeps them
    // alive until every task has counted itself.
    runtime.spawn([&, folder] {
      if (!activity::take_snapshot(folder, runtime)) ++failed;
      ++done;
    });
  }
  while (done < static_cast<int>(folders.size())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double wall = ms_since(start);
  sampling = false;
  sampler.join();
  std::printf("burst: %zu snapshots of %zu repositories requested at once: %.0f ms wall, %.1f ms each on average\n",
              folders.size(), folders.size(), wall, wall / static_cast<double>(folders.size()));
  std::printf("  failed %d; peak concurrent git processes %d (limit %zu)\n", failed.load(), peak,
              git::git_process_limit());
  std::printf("BENCH git burst ratio=%.0fms target=none baseline=none (the wall time of %zu snapshots of as many repositories requested at once)\n",
              wall, folders.size());
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "make") return make(args[1], std::stoi(args[2]), std::stoi(args[3]), std::stoi(args[4]));
  if (args.size() == 3 && args[0] == "measure") return measure(args[1], std::stoi(args[2]));
  // Burst needs at least one folder; make and measure need exact argument counts, and std::stoi
  // throws on a non-numeric count.
  if (args.size() >= 2 && args[0] == "burst") return burst({args.begin() + 1, args.end()});
  std::fprintf(stderr, "usage: snapshot_bench make DIR FILES MODIFIED UNTRACKED | measure DIR RUNS | burst DIR...\n");
  return 2;
}

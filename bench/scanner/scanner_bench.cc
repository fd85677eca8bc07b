// Times scan_project and the icon search in-process, as the program runs them, each run
// interleaved with a run of its baseline command, so both see the same machine.
// Usage: scanner_bench FOLDER RUNS -- SCAN-BASELINE... -- ICON-BASELINE...
// Prints "name value" lines: medians in milliseconds and the sizes of the results.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "icon/icon_search.h"
#include "platform/process.h"
#include "scanner/project_scan.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double time_ms(F&& body) {
  auto start = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs a baseline to its end; returns the number of lines it printed.
std::size_t run_baseline(const std::vector<std::string>& argv) {
  tolvane::platform::ProcessOptions options;
  options.argv = argv;
  options.deadline = std::chrono::milliseconds(0);
  auto run = tolvane::platform::run_process(options);
  if (!run) {
    std::fprintf(stderr, "%s: %s\n", argv[0].c_str(), run.error().c_str());
    std::exit(1);
  }
  return static_cast<std::size_t>(std::count(run->out.begin(), run->out.end(), '\n'));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto first = std::find(args.begin(), args.end(), "--");
  auto second = first == args.end() ? args.end() : std::find(first + 1, args.end(), "--");
  if (args.size() < 2 || second == args.end() || first - args.begin() != 2) {
    std::fprintf(stderr, "usage: %s FOLDER RUNS -- SCAN-BASELINE... -- ICON-BASELINE...\n", argv[0]);
    return 2;
  }
  const std::string folder = args[0];
  const int runs = std::max(1, std::atoi(args[1].c_str()));
  const std::vector<std::string> scan_baseline(first + 1, second), icon_baseline(second + 1, args.end());
  tolvane::Runtime runtime;

  auto scan = tolvane::scanner::scan_project(folder, runtime);
  if (!scan) {
    std::fprintf(stderr, "%s\n", scan.error().c_str());
    return 1;
  }
  auto report = tolvane::icon::scan_for_icon(folder);
  std::printf("scan_total_files %u\nscan_todos %zu\nicon_images_considered %u\n", scan->total_files,
              scan->todos.size(), report.images_considered);
  std::printf("scan_baseline_lines %zu\nicon_baseline_lines %zu\n", run_baseline(scan_baseline),
              run_baseline(icon_baseline));

  std::vector<double> ours_scan, base_scan, ours_icon, base_icon;
  for (int i = 0; i < runs; ++i) {
    ours_scan.push_back(time_ms([&] { (void)tolvane::scanner::scan_project(folder, runtime); }));
    base_scan.push_back(time_ms([&] { run_baseline(scan_baseline); }));
    ours_icon.push_back(time_ms([&] { (void)tolvane::icon::scan_for_icon(folder); }));
    base_icon.push_back(time_ms([&] { run_baseline(icon_baseline); }));
  }
  std::printf("scan_project_ms %.1f\nscan_baseline_ms %.1f\nicon_search_ms %.1f\nicon_baseline_ms %.1f\n",
              median(ours_scan), median(base_scan), median(ours_icon), median(base_icon));
  return 0;
}

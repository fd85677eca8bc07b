// Times scan_project and the icon search in-process on a folder, as the program runs them.
// Usage: scanner_bench FOLDER RUNS. Prints one "name median_ms" line per measurement.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "icon/icon_search.h"
#include "scanner/project_scan.h"

namespace {

template <class F>
double median_ms(int runs, F&& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDER RUNS\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  tolvane::Runtime runtime;

  auto once = tolvane::scanner::scan_project(folder, runtime);
  if (!once) {
    std::fprintf(stderr, "%s\n", once.error().c_str());
    return 1;
  }
  std::printf("scan_total_files %u\nscan_todos %zu\n", once->total_files, once->todos.size());
  double scan = median_ms(runs, [&] { (void)tolvane::scanner::scan_project(folder, runtime); });
  std::printf("scan_project_ms %.1f\n", scan);

  auto report = tolvane::icon::scan_for_icon(folder);
  std::printf("icon_images_considered %u\n", report.images_considered);
  double icon = median_ms(runs, [&] { (void)tolvane::icon::scan_for_icon(folder); });
  std::printf("icon_search_ms %.1f\n", icon);
  return 0;
}

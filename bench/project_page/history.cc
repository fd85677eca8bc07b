// Writes the project page benchmark's assistant history: Codex and Claude Code session files
// under HOME, spread over ten project folders under PROJECTS (p0 .. p9).
// Usage: project_page_history HOME PROJECTS CODEX_SESSIONS CLAUDE_SESSIONS
#include <cstdio>
#include <string>

#include "../assistant_sessions/generate.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s HOME PROJECTS CODEX_SESSIONS CLAUDE_SESSIONS\n", argv[0]);
    return 2;
  }
  tolvane::bench::HistoryShape shape;
  shape.codex_sessions = std::stoi(argv[3]);
  shape.claude_sessions = std::stoi(argv[4]);
  const tolvane::bench::Generated made = tolvane::bench::generate_history(argv[1], argv[2], shape);
  std::printf("%llu session files, %.0f MB\n", static_cast<unsigned long long>(made.files),
              static_cast<double>(made.bytes) / (1024.0 * 1024.0));
  return 0;
}

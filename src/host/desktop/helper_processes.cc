#include "host/desktop/helper_processes.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <glib.h>

namespace tolvane::host {

namespace fs = std::filesystem;

std::vector<pid_t> child_processes_running(std::string_view program) {
  std::vector<pid_t> found;
  std::error_code ec;
  // Each thread's children are listed apart: GLib may start them from any thread.
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid; children >> pid;) {
      std::error_code ignored;
      fs::path executable = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
      if (executable.filename() == program) found.push_back(pid);
    }
  }
  return found;
}

bool wait_for_exit(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  std::vector<pollfd> waiting;
  for (pid_t pid : pids) {
    // A process descriptor becomes readable when its process ends, reaped or not.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) waiting.push_back(pollfd{fd, POLLIN, 0});
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!waiting.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // WebKit lets go of its helpers from the main loop.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(std::min<long>(left.count(), 10)));
    if (ready < 0 && errno != EINTR) break;
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->revents) {
        ::close(it->fd);
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  bool all = waiting.empty();
  for (const pollfd& left : waiting) ::close(left.fd);
  return all;
}

}  // namespace tolvane::host

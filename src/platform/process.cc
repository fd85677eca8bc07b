#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/files.h"

extern char** environ;

namespace tolvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often the loop looks at the cancel flag while the child is quiet.
constexpr std::chrono::milliseconds kCancelPoll{50};
// After a kill, how long the remaining output may take to drain.
constexpr std::chrono::milliseconds kDrainAfterKill{500};
// Without a process descriptor: how often the loop asks whether the child has exited.
constexpr std::chrono::milliseconds kExitPoll{10};
// After a kill, how long the child may take to be gone before a reaper takes over.
constexpr std::chrono::milliseconds kReapGrace{1000};

// True once `pid` has exited; it stays unreaped (WNOWAIT).
bool has_exited(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid;
}

// A process descriptor of the child, readable once it has exited.
class ExitWatch {
 public:
  explicit ExitWatch(pid_t pid) : pid_(pid), fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~ExitWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;
  int fd() const { return fd_; }

  // Waits at most `limit` for the child to exit; true when it has.
  bool wait_for(std::chrono::milliseconds limit) const {
    const auto until = Clock::now() + limit;
    while (!has_exited(pid_)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      if (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()) + 1);
      } else {
        std::this_thread::sleep_for(std::min(left, kExitPoll));
      }
    }
    return true;
  }

 private:
  pid_t pid_;
  int fd_;
};

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  Status open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_error_text(errno));
    read = fds[0];
    write = fds[1];
    return {};
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// The child's environment: the inherited one with `changes` applied.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view kv(*entry);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    vars.insert_or_assign(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      vars.insert_or_assign(name, *value);
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

struct Spawned {
  pid_t pid;
};

Result<Spawned> spawn(const ProcessOptions& options, Pipe& out, Pipe& err) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);

  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  // Nothing else crosses into the child, whatever the caller forgot to mark close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  // Its own process group, so a deadline can take the whole tree down; default signals.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_storage = child_environment(options.env);
  std::vector<char*> envp;
  for (std::string& kv : env_storage) envp.push_back(kv.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(system_error_text(rc));
  return Spawned{pid};
}

// The children running now, by process group, for cancel_all_processes.
struct Running {
  std::mutex mutex;
  std::set<pid_t> groups;
  bool cancelled = false;
};

Running& running() {
  static Running* r = new Running;  // never destroyed: children may end after static destruction
  return *r;
}

// Adds a started child; false when everything is being cancelled (the child is then killed).
bool track(pid_t pid) {
  Running& r = running();
  std::lock_guard lock(r.mutex);
  if (r.cancelled) {
    ::kill(-pid, SIGKILL);
    return false;
  }
  r.groups.insert(pid);
  return true;
}

// Removes a child before it is reaped, so that its id can never be killed after reuse.
void untrack(pid_t pid) {
  Running& r = running();
  std::lock_guard lock(r.mutex);
  r.groups.erase(pid);
}

bool all_cancelled() {
  Running& r = running();
  std::lock_guard lock(r.mutex);
  return r.cancelled;
}

void append_capped(std::string& sink, bool& truncated, const char* data, std::size_t n, std::size_t cap) {
  std::size_t room = sink.size() < cap ? cap - sink.size() : 0;
  if (n > room) truncated = true;
  sink.append(data, std::min(n, room));
}

}  // namespace

Result<ProcessOutput> run_process(const ProcessOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return fail("No program to run.");
  if (all_cancelled()) {
    ProcessOutput nothing;
    nothing.cancelled = true;
    return nothing;
  }
  Pipe out, err;
  TOLVANE_TRY(out.open());
  TOLVANE_TRY(err.open());
  auto spawned = spawn(options, out, err);
  if (!spawned) return std::move(spawned).take_error();
  const pid_t pid = spawned->pid;
  out.close_write();
  err.close_write();
  // Readable once the child has exited, so the deadline holds even for a child that
  // closed its outputs early. Without it (old kernels) the loop looks every few ms.
  ExitWatch exit_watch(pid);
  const bool tracked = track(pid);

  ProcessOutput result;
  const auto start = Clock::now();
  std::optional<Clock::time_point> kill_deadline;
  if (options.deadline.count() > 0) kill_deadline = start + options.deadline;
  std::optional<Clock::time_point> drain_deadline;
  bool killed = false;
  bool exited = false;

  auto kill_group = [&] {
    if (!killed) {
      ::kill(-pid, SIGKILL);
      killed = true;
      drain_deadline = Clock::now() + kDrainAfterKill;
    }
  };
  if (!tracked) {
    result.cancelled = true;
    kill_group();
  }

  char buffer[64 * 1024];
  pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {exit_watch.fd(), POLLIN, 0}};
  int open_pipes = 2;
  while (!exited || (open_pipes > 0 && !options.leave_descendants)) {
    if (options.cancel && options.cancel->load(std::memory_order_relaxed) && !killed) {
      result.cancelled = true;
      kill_group();
    }
    auto now = Clock::now();
    if (kill_deadline && now >= *kill_deadline && !killed) {
      result.timed_out = true;
      kill_group();
    }
    if (drain_deadline && now >= *drain_deadline) break;  // a stray holder keeps a pipe open

    auto wait = std::chrono::milliseconds(-1);
    auto until = drain_deadline ? drain_deadline : kill_deadline;
    if (until) wait = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now) + std::chrono::milliseconds(1);
    if (options.cancel && (wait.count() < 0 || wait > kCancelPoll)) wait = kCancelPoll;
    if (!exited && fds[2].fd < 0 && (wait.count() < 0 || wait > kExitPoll)) wait = kExitPoll;

    int ready = ::poll(fds, 3, static_cast<int>(wait.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      kill_group();
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        if (i == 0) {
          append_capped(result.out, result.out_truncated, buffer, static_cast<std::size_t>(n), options.output_cap);
        } else {
          append_capped(result.err, result.err_truncated, buffer, static_cast<std::size_t>(n), options.output_cap);
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open_pipes;
      }
    }
    if (fds[2].fd >= 0 ? (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 : has_exited(pid)) {
      exited = true;
      fds[2].fd = -1;
    }
  }

  // Descendants that kept the group alive go too. The unreaped leader still holds the
  // group id, so this cannot reach an unrelated process.
  if (killed) ::kill(-pid, SIGKILL);
  untrack(pid);
  if (!result.cancelled && !killed && all_cancelled()) result.cancelled = true;
  int status = 0;
  if (!exited && !exit_watch.wait_for(kReapGrace)) {
    // Killed but not gone (stuck in the kernel on a hung mount): the caller gets its
    // answer now, and a reaper collects the child whenever it finally ends.
    std::thread([pid] {
      int ignored = 0;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    result.signal = SIGKILL;
    return result;
  }
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

void cancel_all_processes() {
  Running& r = running();
  std::lock_guard lock(r.mutex);
  r.cancelled = true;
  for (pid_t group : r.groups) ::kill(-group, SIGKILL);
}

}  // namespace tolvane::platform

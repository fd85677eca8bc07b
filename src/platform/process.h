// Child processes with captured output: fixed argument vectors only, never a shell.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace tolvane::platform {

struct ProcessOptions {
  // argv[0] is looked up on PATH when it holds no slash.
  std::vector<std::string> argv;
  // Working folder of the child; empty: the caller's.
  std::filesystem::path cwd;
  // Changes to the inherited environment: a value sets, nullopt removes.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Hard deadline; at it the whole process group is killed. Zero: no deadline.
  std::chrono::milliseconds deadline{8000};
  // At most this many bytes of stdout and of stderr are kept; the rest is drained and dropped.
  std::size_t output_cap = 16 * 1024 * 1024;
  // When set and it becomes true, the child's process group is killed.
  const std::atomic<bool>* cancel = nullptr;
  // For launchers (`gio open`): return as soon as the program itself has exited. What it
  // started keeps running with its own copy of the output pipes and is neither waited for
  // nor killed; the output read until then is kept.
  bool leave_descendants = false;
};

struct ProcessOutput {
  int exit_code = -1;       // exit status, or -1 when ended by a signal
  int signal = 0;           // the signal that ended it, or 0
  bool timed_out = false;   // killed at the deadline
  bool cancelled = false;   // killed because `cancel` became true
  std::string out;
  std::string err;
  bool out_truncated = false;
  bool err_truncated = false;
};

// Runs the program to its end (or its deadline) with stdin from /dev/null, no inherited
// descriptors, both pipes drained together. The deadline holds whatever the child does with
// its outputs; a killed child that the kernel cannot take down at once (a hung mount) is
// left to a background reaper, so the call still returns within about two seconds of it.
// Fails only when the program cannot be started, with the operating system's description.
Result<ProcessOutput> run_process(const ProcessOptions& options);

// For the end of the program: kills every child that run_process is running (with its
// process group) and every one it would start from now on, so that work still in flight
// ends at once and no child outlives the program. Those calls report `cancelled`.
void cancel_all_processes();

}  // namespace tolvane::platform

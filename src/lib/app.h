// The application handle: what the command handler hands to command bodies besides their
// JSON arguments: the configuration, the configuration folder, the Git status cache and the
// runtime's pools. It is not the only state shared across calls: a few limits and records
// are process-wide in the files that use them, namely the Git process slots and the hung
// folders (git/runner.cc), the snapshot's metadata jobs (activity/snapshot.cc), the walk's
// helper threads (platform/walk.cc), the assistant history reads running
// (assistant_sessions/local_activity.cc), the start-up's restore outcome (data/startup.cc),
// the allocator's trim window (platform/memory.cc), and the temporary-name counter and the
// test switches of platform/files.cc.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "lib/app_config.h"
#include "lib/runtime.h"

namespace tolvane {

namespace git {
class GitCache;
}

struct App {
  const AppConfig& config;
  // The per-user application configuration folder, resolved by the setup step.
  std::filesystem::path config_dir;
  git::GitCache& git_cache;
  Runtime& runtime;
  // Replaces the running process with a fresh start; set by start-up.
  std::function<void()> restart;
  // When this process started: a page tells by it what an earlier run left behind.
  std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
};

}  // namespace tolvane

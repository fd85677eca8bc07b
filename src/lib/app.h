// The application handle: what the command handler hands to command bodies
// besides their JSON arguments. Shared state lives here and nowhere else.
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

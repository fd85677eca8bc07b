// The application handle: what the command handler hands to command bodies
// besides their JSON arguments. Shared state lives here and nowhere else.
#pragma once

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
};

}  // namespace tolvane

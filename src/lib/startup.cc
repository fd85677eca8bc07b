#include "lib/startup.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "data/lock.h"
#include "data/startup.h"
#include "git/git_cache.h"
#include "host/host.h"
#include "lib/invoke.h"

namespace tolvane {

Result<std::filesystem::path> resolve_config_dir(std::string_view bundle_identifier) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / bundle_identifier;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') {
    return fail("The configuration folder could not be found because HOME is not set.");
  }
  return std::filesystem::path(home) / ".config" / bundle_identifier;
}

int run(int, char**) { return 0; }

}  // namespace tolvane

#include <cstdio>

#include "host/host.h"

namespace tolvane::host {

int report_setup_failure(const std::string& message) {
  std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace tolvane::host

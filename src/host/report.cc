#include <cstdio>

#include "host/host.h"

namespace tolvane::host {

int report_setup_failure(const std::string& message) {
  // The message is a sentence for the user, such as "Tolvane is already running. Close the
  // other instance before reopening.": nothing of the program's insides goes before it.
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace tolvane::host

#include "host/host.h"

namespace tolvane::host {

int run_desktop_host(CommandHandler&, const SetupStep& setup) {
  if (Status s = setup(); !s) return report_setup_failure(s.error());
  return 0;
}

}  // namespace tolvane::host

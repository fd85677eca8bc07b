// The program: start-up with the hosts this build has.
#include "app/startup.h"
#include "host/assets.h"
#include "host/host.h"

int main(int argc, char** argv) {
  using namespace tolvane;
  Hosts hosts{
      .browser = [](CommandHandler& handler, const SetupStep& setup, std::optional<int> port) {
        return host::run_browser_host(handler, setup, {.port = port});
      },
#ifdef TOLVANE_HAVE_DESKTOP
      .desktop = host::run_desktop_host,
#endif
      .has_front_end = [] { return host::find_asset("/index.html") != nullptr; },
  };
  return run(argc, argv, hosts);
}

#include "lib/app_config.h"

namespace tolvane {

// The packages carry the project's version (CMake's project()); the program must say the same.
static_assert(AppConfig{}.version == TOLVANE_VERSION, "the version in app_config.h differs from the project's");

const AppConfig& app_config() {
  static const AppConfig config = [] {
    AppConfig c;
    c.updates_url = TOLVANE_UPDATES_URL;
    c.updates_public_key = TOLVANE_UPDATES_PUBLIC_KEY;
    c.api_base = TOLVANE_API_BASE;
    return c;
  }();
  return config;
}

std::string_view content_security_policy() {
  // connect-src: the bridge's ipc: scheme and its own loopback origin ('self' in the
  // browser host), nothing else. Scripts only from the bundle.
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; font-src 'self' data:; connect-src ipc: 'self'; "
         "object-src 'none'; base-uri 'none'; frame-src 'none'; form-action 'none'";
}

}  // namespace tolvane

// The update endpoint's answer: a JSON manifest {"version", "notes", "url", "signature"}.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "updates/updater.h"

using namespace tolvane::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (std::string_view current : {"0.1.1", "2.0"}) {
    auto release = read_manifest(body, current);
    if (!release || !*release) continue;
    auto newer = is_newer((*release)->version, current);
    FUZZ_CHECK(newer.ok() && *newer);
    // What install_release reads next.
    (void)minisign::parse_signature((*release)->signature);
  }
  return 0;
}

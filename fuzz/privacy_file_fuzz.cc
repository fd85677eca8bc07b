// "privacy.json" as found in the configuration folder: whatever another program or an
// older version left there.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "privacy/privacy.h"

using namespace tolvane::privacy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = parse(text);
  if (!read) {
    FUZZ_CHECK(!read.error().empty());
    return 0;
  }
  // What is read back is what gets written, and that reads back the same.
  auto again = parse(serialise(*read));
  FUZZ_CHECK(again.ok() && *again == *read);
  auto value = from_json(to_json(*read));
  FUZZ_CHECK(value.ok() && *value == *read);
  FUZZ_CHECK(check_preferences(to_json(*read)).empty());
  return 0;
}

// The output of `git status --porcelain=v1 -z` in a folder the user picked: paths are the
// repository's, any bytes but NUL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "git/status.h"
#include "platform/files.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const auto entries = git::parse_changes(output);
  std::size_t records = 0;
  for (char c : output) records += c == '\0';
  FUZZ_CHECK(entries.size() <= records + 1);
  for (const git::ChangeEntry& entry : entries) {
    FUZZ_CHECK(!entry.path.empty());
    FUZZ_CHECK(platform::is_valid_utf8(entry.path));
    FUZZ_CHECK(platform::is_valid_utf8(entry.code));
  }
  return 0;
}

// The minisign public key: a key file's text, and the build setting that holds its Base64.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "updates/minisign.h"

using namespace tolvane::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = minisign::parse_public_key_file(text);
  if (!file) FUZZ_CHECK(file.error() == "The update public key is not a valid minisign public key.");
  auto setting = minisign::parse_public_key_setting(text);
  if (!setting) FUZZ_CHECK(setting.error() == "The update public key is not a valid minisign public key.");
  return 0;
}

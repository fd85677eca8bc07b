/*
 * Encodes bytes as padded standard Base64 through libsodium.
 */
#include "platform/base64.h"

#include <sodium.h>

namespace tolvane::platform {

std::string base64(std::string_view bytes) {
  // The reported length includes the NUL terminator, which is removed below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace tolvane::platform

// Standard Base64 (with padding), as data URLs and key files use it.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::platform {

std::string base64(std::string_view bytes);

}  // namespace tolvane::platform

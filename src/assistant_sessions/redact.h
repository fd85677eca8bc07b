// The credential mask applied to every preview text of the assistant history.
#pragma once

#include <string>
#include <string_view>

#include "platform/credential_mask.h"

namespace tolvane::assistant_sessions {

inline constexpr std::string_view CREDENTIAL_REPLACEMENT = platform::CREDENTIAL_REPLACEMENT;

// `text` with every credential masked by the mask the change review's context uses too
// (platform::mask_credentials, whose header lists what it masks). Masking a masked text
// changes nothing; should the mask ever fail to compile, every non-empty text comes back as
// "[credential redacted]" alone.
std::string safe_text(std::string_view text);

}  // namespace tolvane::assistant_sessions

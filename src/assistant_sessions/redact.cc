/*
 * Forwards each preview text to the platform's credential mask.
 */
#include "assistant_sessions/redact.h"

namespace tolvane::assistant_sessions {

std::string safe_text(std::string_view text) { return platform::mask_credentials(text); }

}  // namespace tolvane::assistant_sessions

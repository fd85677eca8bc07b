// The Anthropic API key in the keyring: one password item whose service is the
// program's bundle identifier and whose account is "anthropic_api_key".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_config.h"
#include "lib/result.h"
#include "platform/credential_store.h"

namespace tolvane::keychain {

inline constexpr std::string_view kAccount = "anthropic_api_key";

// The keyring entry of the API key for this build.
platform::CredentialEntry entry(const AppConfig& config);

// The stored key exactly as stored; nullopt when there is none; the keyring's sentence
// when it cannot be read (locked, unreachable, not answering).
Result<std::optional<std::string>> read_api_key(const AppConfig& config);

}  // namespace tolvane::keychain

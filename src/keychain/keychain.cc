#include "keychain/keychain.h"

namespace tolvane::keychain {

platform::CredentialEntry entry(const AppConfig& config) {
  return platform::CredentialEntry{std::string(config.bundle_identifier), std::string(kAccount),
                                   std::string(config.product_name) + " Anthropic API key"};
}

Result<std::optional<std::string>> read_api_key(const AppConfig& config) {
  return platform::read_credential(entry(config));
}

}  // namespace tolvane::keychain

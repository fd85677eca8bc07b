// One password item in the desktop's Secret Service (GNOME Keyring, KWallet's bridge, …),
// found by its "service" and "account" attributes. Every call opens its own connection to
// the service, never shows an unlock prompt and gives up after a deadline, so a locked,
// missing or stuck keyring is a sentence and never a hang. The secret itself never appears
// in a returned message.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tolvane::platform {

struct CredentialEntry {
  std::string service;
  std::string account;
  // The name the desktop's password manager shows for the item.
  std::string label;
};

// How long one call may wait for the keyring before it gives up.
inline constexpr std::chrono::milliseconds kCredentialDeadline{10'000};

inline constexpr std::string_view kKeyringUnavailable =
    "No keyring could be reached. Start your desktop's keyring (for example GNOME Keyring) and try again.";
inline constexpr std::string_view kKeyringLocked = "The keyring is locked. Unlock it and try again.";
inline constexpr std::string_view kKeyringNoDefault =
    "There is no default keyring to store the key in. Create one in your desktop's password manager and try again.";
inline constexpr std::string_view kKeyringTimedOut =
    "The keyring did not answer in time. Check that it is running and try again.";

// The stored secret as text; nullopt when no item exists. A locked item gives
// kKeyringLocked (no prompt is shown).
Result<std::optional<std::string>> read_credential(const CredentialEntry& entry,
                                                   std::chrono::milliseconds deadline = kCredentialDeadline);

// Creates the item in the default keyring, or replaces the secret of the existing one.
Status store_credential(const CredentialEntry& entry, std::string_view secret,
                        std::chrono::milliseconds deadline = kCredentialDeadline);

// Deletes every item of the entry; no item at all is success. Nothing is deleted when
// one of them is locked.
Status delete_credential(const CredentialEntry& entry,
                         std::chrono::milliseconds deadline = kCredentialDeadline);

}  // namespace tolvane::platform

/*
 * Helps tests that need a Secret Service session by checking the environment and giving unique
 * service names.
 */
#include "tests/support/keyring_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace tolvane::testing {

::testing::AssertionResult in_keyring_session() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Only checks that a session bus address is set and not empty.
  if (bus && *bus) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "this test needs a D-Bus session with an unlocked keyring; run it under scripts/test-session";
}

std::string unique_keyring_service(std::string_view what) {
  // The process id keeps parallel runs apart; the atomic counter keeps calls within one process
  // apart.
  static std::atomic<int> counter{0};
  return "dev.tolvane.test." + std::string(what) + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter++);
}

}  // namespace tolvane::testing

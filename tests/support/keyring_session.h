// For tests that use the real Secret Service: they run under scripts/test-session, which
// gives them their own D-Bus session bus and an unlocked, throw-away keyring.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tolvane::testing {

// Success inside a test session; otherwise a failure that says how to run the test.
// Use as ASSERT_TRUE(in_keyring_session()).
::testing::AssertionResult in_keyring_session();

// A keyring service name no other test (or parallel run) uses: "dev.tolvane.test.<what>.<pid>.<n>".
std::string unique_keyring_service(std::string_view what);

}  // namespace tolvane::testing

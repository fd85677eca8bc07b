/*
 * Checks that shell_execute names the missing `code` command in plain words when PATH holds no
 * such program.
 */
#include "platform/opener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace tolvane::platform {
namespace {

using tolvane::testing::TempDir;

TEST(ShellExecute, AMissingEditorCommandIsNamedInPlainWords) {
  TempDir empty_path;
  TempDir folder;
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  // PATH points at an empty folder, so the built-in entry's `code` cannot be found.
  setenv("PATH", empty_path.path().c_str(), 1);
  auto result = shell_execute(Acl::built_in(), {{"program", "open-vscode"},
                                                {"args", {"-a", "Visual Studio Code", folder.path().string()}}});
  // Restored before the assertions, since a failing ASSERT returns early and would otherwise leave
  // PATH changed.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Visual Studio Code could not be started: the \"code\" command was not found.");
}

}  // namespace
}  // namespace tolvane::platform

/*
 * Table-driven tests of c_unquoted, against Git-style quoted text, and of resolved_path, against
 * real links in a temporary folder. Each loop checks every pair and streams the input, so a
 * failing case names itself.
 */
#include "git/repository_storage.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tolvane::git {
namespace {

namespace fs = std::filesystem;

TEST(CUnquoted, ReadsGitsQuotingOrRefusesIt) {
  const struct {
    std::string quoted;
    std::optional<std::string> path;
  } cases[] = {
      {"/plain/path", "/plain/path"},
      {"/with \"quotes\" inside", "/with \"quotes\" inside"},  // only a leading quote starts quoting
      {"\"/a b\"", "/a b"},
      {"\"/q\\\"x\\\\y\"", "/q\"x\\y"},
      {"\"/t\\tn\\nr\\r\"", "/t\tn\nr\r"},
      {"\"/caf\\303\\251\"", "/caf\xC3\xA9"},
      {"\"/open", std::nullopt},
      {"\"/bad\\q\"", std::nullopt},
      {"\"/short\\30\"", std::nullopt},
      {"\"/eight\\800\"", std::nullopt},
      {"\"/trailing\\\"", std::nullopt},
      {"\"/inner\"quote\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c_unquoted(c.quoted), c.path) << c.quoted;
}

TEST(ResolvedPath, FollowsEveryLinkAndTrustsNoneThatLeadsNowhere) {
  testing::TempDir dir;
  // Canonicalizing the temporary folder first keeps the expectations real paths even where that
  // folder itself lies behind a link.
  const fs::path real = fs::canonical(dir.path());
  fs::create_directories(real / "a/b");
  fs::create_directory_symlink(real / "a", real / "to-a");
  fs::create_symlink(real / "gone", real / "dangling");
  fs::create_symlink(real / "loop", real / "loop");
  const struct {
    fs::path path;
    std::optional<fs::path> real;
  } cases[] = {
      {real / "a/b", real / "a/b"},
      {real / "to-a/b", real / "a/b"},
      {real / "to-a/../a/b/..", real / "a"},
      {real / "to-a/b/not-yet", real / "a/b/not-yet"},
      {real / "to-a/not/yet", real / "a/not/yet"},
      {real / "dangling", std::nullopt},
      {real / "dangling/below", std::nullopt},
      {real / "loop", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved_path(c.path), c.real) << c.path;
}

}  // namespace
}  // namespace tolvane::git

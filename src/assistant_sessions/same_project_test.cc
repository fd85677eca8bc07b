/*
 * Tests same_project and ProjectMatcher on real folders and a symbolic link created in a temporary
 * directory. It also uses paths that do not exist, which realpath cannot resolve and which are
 * therefore compared as written.
 */
#include "assistant_sessions/same_project.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tolvane::assistant_sessions {
namespace {

namespace fs = std::filesystem;

TEST(SameProject, ComparesCanonicalComponents) {
  testing::TempDir dir;
  fs::create_directories(dir / "work/app");
  // The link gives a second spelling of the folder that only canonical resolution can match.
  fs::create_symlink(dir / "work/app", dir / "link");
  const std::string app = (dir / "work/app").string();
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {app, app, true},
      {app, app + "/", true},
      {app, (dir / "work//app").string(), true},
      {app, (dir / "work/./app").string(), true},
      {app, (dir / "work/app/../app").string(), true},
      {app, (dir / "link").string(), true},  // through a symbolic link
      {app, (dir / "work").string(), false},
      {app, (dir / "work/App").string(), false},
      // Folders that no longer exist are compared as written, still component-wise.
      {"/gone/away/", "/gone//away", true},
      {"/gone/./away", "/gone/away", true},
      {"/gone/away", "/gone/other", false},
      {"/gone/x/../away", "/gone/away", false},  // ".." is not resolved without the folder
  };
  for (const Case& c : cases) EXPECT_EQ(same_project(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(ProjectMatcher, MatchesThroughLinksAndRemembersAnswers) {
  testing::TempDir dir;
  fs::create_directories(dir / "p");
  fs::create_symlink(dir / "p", dir / "alias");
  // The matcher is built from the link, so its canonical project is the real folder.
  ProjectMatcher matcher((dir / "alias").string());
  EXPECT_EQ(matcher.canonical_project(), (dir / "p").string());
  EXPECT_TRUE(matcher.matches((dir / "p").string()));
  EXPECT_TRUE(matcher.matches((dir / "alias/").string()));
  // The parent folder is a prefix of the project but not equal to it; matching compares whole
  // component lists.
  EXPECT_FALSE(matcher.matches(dir.path().string()));
  // The moved matcher still matches because it owns its component strings.
  ProjectMatcher moved = std::move(matcher);
  EXPECT_TRUE(moved.matches((dir / "p").string()));
}

}  // namespace
}  // namespace tolvane::assistant_sessions

#include "git/git_cache.h"

#include <gtest/gtest.h>

#include "tests/support/git_repo.h"

namespace tolvane::git {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using namespace std::chrono_literals;
using testing::GitRepo;

TEST(GitCache, FreshForTenWholeSeconds) {
  GitCache cache;
  const auto t0 = GitCache::Clock::now();
  GitStatus status;
  status.checked_at_ms = 42;
  cache.put("/p", status, t0);
  const std::pair<std::chrono::milliseconds, bool> cases[] = {
      {0ms, true}, {9999ms, true}, {10000ms, false}, {60000ms, false},
  };
  for (const auto& [age, fresh] : cases) {
    auto got = cache.fresh("/p", t0 + age);
    EXPECT_EQ(got.has_value(), fresh) << age.count();
    if (got) {
      EXPECT_EQ(got->checked_at_ms, 42u);
    }
  }
  EXPECT_FALSE(cache.fresh("/p/", t0));  // the folder text exactly as given
}

TEST(GetGitStatus, ServesTheCachedCopyUntilForcedOrStale) {
  GitRepo repo;
  repo.write("a.txt", "a");
  GitCache cache;

  auto first = get_git_status(repo.text(), false, cache);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->uncommitted_changes_count, 1u);

  repo.write("b.txt", "b");
  auto cached = get_git_status(repo.text(), false, cache);
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(cached->uncommitted_changes_count, 1u);
  EXPECT_EQ(cached->checked_at_ms, first->checked_at_ms);

  // Another spelling of the folder is another entry, collected afresh.
  auto other = get_git_status(repo.text() + "/", false, cache);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->uncommitted_changes_count, 2u);

  auto forced = get_git_status(repo.text(), true, cache);
  ASSERT_TRUE(forced.ok());
  EXPECT_EQ(forced->uncommitted_changes_count, 2u);
  // The forced result replaced the entry.
  repo.write("c.txt", "c");
  EXPECT_EQ(get_git_status(repo.text(), false, cache)->uncommitted_changes_count, 2u);

  // An entry captured more than ten seconds ago is collected again.
  GitStatus old = *forced;
  cache.put(repo.text(), old, GitCache::Clock::now() - 11s);
  EXPECT_EQ(get_git_status(repo.text(), false, cache)->uncommitted_changes_count, 3u);
}

TEST(GetGitStatus, AnErrorLeavesTheCacheAsItWas) {
  testing::TempDir dir;
  const std::string folder = (dir / "project").string();
  GitCache cache;
  GitStatus stored;
  stored.checked_at_ms = 7;
  cache.put(folder, stored, GitCache::Clock::now() - 30s);
  auto status = get_git_status(folder, true, cache);
  ASSERT_FALSE(status.ok());
  auto kept = cache.fresh(folder, GitCache::Clock::now() - 25s);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->checked_at_ms, 7u);
}

}  // namespace
}  // namespace tolvane::git

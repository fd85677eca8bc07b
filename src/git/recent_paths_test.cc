#include "git/recent_paths.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/clock.h"
#include "tests/support/git_repo.h"

namespace tolvane::git {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using testing::GitRepo;
using Paths = std::vector<std::string>;

std::string ago(long long seconds) { return fmt::format("@{} +0000", now_ms() / 1000 - seconds); }

TEST(RecentCommitPaths, NamesWhatTheCommitsOfTheWindowTouchedNewestFirstEachOnce) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.write("p/old.txt", "1\n");
  repo.write("p/q/kept.txt", "1\n");
  repo.commit_all("long ago");
  repo.git("checkout -q -b side");
  repo.write("side.txt", "1\n");
  repo.commit_all("side, long ago");
  repo.git("checkout -q main");
  repo.write("a.txt", "2\n");
  repo.write("p/new.txt", "1\n");
  repo.commit_all("an hour ago", ago(3600));
  repo.git("mv p/old.txt p/moved.txt");
  repo.write("a.txt", "3\n");
  repo.commit_all("a minute ago", ago(60));
  // The merge brings an old commit: what it changed on this branch counts, once.
  testing::shell(repo.path(), "GIT_AUTHOR_DATE='" + ago(30) + "' GIT_COMMITTER_DATE='" + ago(30) +
                                  "' git merge -q --no-ff --no-edit side");

  const std::uint64_t now = static_cast<std::uint64_t>(now_ms());
  struct Case {
    const char* name;
    std::string folder;
    std::uint64_t since_ms;
    Paths expected;
  };
  const Case cases[] = {
      {"the whole window", repo.text(), now - 7200'000,
       {"side.txt", "a.txt", "p/moved.txt", "p/old.txt", "p/new.txt"}},
      {"a shorter window", repo.text(), now - 1800'000, {"side.txt", "a.txt", "p/moved.txt", "p/old.txt"}},
      {"a folder inside the work tree, relative to it", (repo / "p").string(), now - 7200'000,
       {"moved.txt", "old.txt", "new.txt"}},
      {"a folder the window's commits did not touch", (repo / "p/q").string(), now - 7200'000, {}},
  };
  for (const auto& c : cases) {
    auto paths = recent_commit_paths(c.folder, c.since_ms);
    ASSERT_TRUE(paths.ok()) << c.name << ": " << paths.error();
    EXPECT_EQ(*paths, c.expected) << c.name;
  }
}

// A first commit added every path it holds: it says nothing about which was touched last.
TEST(RecentCommitPaths, NoHistoryOrOnlyAFirstCommitGivesNoPaths) {
  GitRepo empty;
  testing::TempDir plain;
  GitRepo fresh;
  fresh.write("a.txt", "1\n");
  fresh.commit_all("a moment ago", ago(1));
  for (const std::string& folder : {empty.text(), plain.path().string(), fresh.text()}) {
    auto paths = recent_commit_paths(folder, 0);
    ASSERT_TRUE(paths.ok()) << folder << ": " << paths.error();
    EXPECT_TRUE(paths->empty()) << folder;
  }
}

}  // namespace
}  // namespace tolvane::git

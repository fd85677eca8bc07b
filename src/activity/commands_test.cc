#include "activity/commands.h"

#include <gtest/gtest.h>

#include "git/git_cache.h"
#include "git/status.h"
#include "tests/support/git_repo.h"

namespace tolvane::activity {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using testing::GitRepo;

struct TestApp {
  AppConfig config;
  git::GitCache cache;
  Runtime runtime{2, 2};
  testing::TempDir config_dir;
  App app{config, config_dir.path(), cache, runtime, {}};
};

Result<Json> call(Result<Json> (*body)(const Args&, App&), const Json& args, App& app) {
  return body(Args(args), app);
}

TEST(ActivityCommands, RecentFilesAreTheSnapshotsNewestWithinTheLimit) {
  GitRepo repo;
  repo.write("tracked.txt", "t");
  repo.commit_all("first");
  testing::set_mtime(repo / "tracked.txt", 1'000'000'000);  // old and unchanged: not listed
  testing::shell(repo.path(), "for i in $(seq 1 120); do echo $i > new$i.txt; done");
  TestApp t;
  const std::pair<Json, std::size_t> cases[] = {
      {nullptr, 8}, {0, 0}, {3, 3}, {100, 100}, {500, 100},
  };
  for (const auto& [limit, expected] : cases) {
    Json args = {{"path", repo.text()}};
    if (!limit.is_null()) args["limit"] = limit;
    auto files = call(list_recent_files, args, t.app);
    ASSERT_TRUE(files.ok()) << files.error();
    EXPECT_EQ(files->size(), expected) << limit;
  }
  auto files = *call(list_recent_files, {{"path", repo.text()}, {"limit", 1}}, t.app);
  EXPECT_EQ(files[0]["uncommitted"], true);
  EXPECT_TRUE(files[0]["path"].get<std::string>().starts_with("new"));
  EXPECT_TRUE(files[0]["modified_iso"].is_string());
  EXPECT_GT(std::stoull(files[0]["modified_iso"].get<std::string>()), 1'600'000'000'000ull);

  auto missing = call(list_recent_files, {{"path", (repo / "gone").string()}}, t.app);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), git::FOLDER_MISSING);
}

}  // namespace
}  // namespace tolvane::activity

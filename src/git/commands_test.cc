/*
 * Tests the git commands through their JSON arguments against temporary repositories, with the
 * machine's own Git configuration hidden. TestApp builds an App around its own cache and
 * configuration folder, so each test starts with an empty status cache; call wraps a JSON object
 * in Args and runs one command with it.
 */
#include "git/commands.h"

#include <gtest/gtest.h>

#include "git/git_cache.h"
#include "tests/support/git_repo.h"

namespace tolvane::git {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using testing::GitRepo;

struct TestApp {
  AppConfig config;
  GitCache cache;
  Runtime runtime{2, 2};
  testing::TempDir config_dir;
  App app{config, config_dir.path(), cache, runtime, {}};
};

Result<Json> call(Result<Json> (*body)(const Args&, App&), const Json& args, App& app) {
  return body(Args(args), app);
}

TEST(GitCommands, StatusThroughTheCacheAndRefresh) {
  GitRepo repo;
  repo.write("a.txt", "a");
  TestApp t;
  auto first = call(get_git_status, {{"path", repo.text()}}, t.app);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)["uncommitted_changes_count"], 1);
  repo.write("b.txt", "b");
  // A null forceRefresh counts as false, so the cached reply answers and b.txt is not counted yet.
  auto cached = call(get_git_status, {{"path", repo.text()}, {"forceRefresh", nullptr}}, t.app);
  EXPECT_EQ((*cached)["checked_at_ms"], (*first)["checked_at_ms"]);
  auto forced = call(get_git_status, {{"path", repo.text()}, {"forceRefresh", true}}, t.app);
  // The forced read counts both a.txt and b.txt.
  EXPECT_EQ((*forced)["uncommitted_changes_count"], 2);
  repo.write("c.txt", "c");
  auto refreshed = call(refresh_git_status, {{"path", repo.text()}}, t.app);
  EXPECT_EQ((*refreshed)["uncommitted_changes_count"], 3);
  // The refresh stored its result for the next cached read.
  auto after = call(get_git_status, {{"path", repo.text()}, {"forceRefresh", false}}, t.app);
  EXPECT_EQ((*after)["checked_at_ms"], (*refreshed)["checked_at_ms"]);
}

TEST(GitCommands, RemoteUrlIsTextOrNullNeverAnError) {
  GitRepo repo;
  TestApp t;
  // A fresh repository has no remote, so the reply is null.
  auto none = call(get_git_remote_url, {{"path", repo.text()}}, t.app);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->is_null());
  repo.git("remote add origin git@example.com:me/project.git");
  EXPECT_EQ(*call(get_git_remote_url, {{"path", repo.text()}}, t.app), "git@example.com:me/project.git");
  // A folder that does not exist also answers null with an ok result.
  auto missing = call(get_git_remote_url, {{"path", "/nonexistent/tolvane/folder"}}, t.app);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->is_null());
}

}  // namespace
}  // namespace tolvane::git

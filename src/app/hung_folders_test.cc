// Folders whose Git hangs, as the page asks about them: through the handler, on the
// program's own pools.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "app/invoke.h"
#include "git/git_cache.h"
#include "git/runner.h"
#include "tests/support/git_repo.h"
#include "tests/support/hanging_git_folder.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::HangingFolder;

using Pending = std::future<Result<Json>>;

// Once sixteen folders are known to hang, a healthy folder's check and scan are answered
// while every one of theirs still waits for its Git: the hung folders' commands wait on
// threads of their own, not on the workers the healthy folder's command needs.
TEST(HungFolders, AHealthyFoldersCommandsNeverWaitBehindSixteenHungFolders) {
  testing::isolate_git();
  constexpr std::size_t kHung = 16;
  AppConfig config;
  git::GitCache cache;
  Runtime runtime;
  App app{config, "", cache, runtime, {}};
  CommandHandler handler{app, Acl::built_in()};
  auto invoke = [&](std::string_view name, const std::filesystem::path& folder) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    Pending reply = promise->get_future();
    handler.invoke(name, {{"path", folder.string()}, {"forceRefresh", true}},
                   [promise](Result<Json> result) { promise->set_value(std::move(result)); });
    return reply;
  };

  testing::GitRepo healthy;
  healthy.write("a.txt", "a");
  healthy.commit_all("first");
  std::vector<std::unique_ptr<HangingFolder>> folders;
  for (std::size_t i = 0; i < kHung; ++i) folders.push_back(std::make_unique<HangingFolder>());
  // Each folder's first call hits its deadline: from then on it is known to hang.
  for (const auto& folder : folders) {
    auto first = git::run_git(folder->path(), {"rev-parse", "--is-inside-work-tree"}, 200ms);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), git::GIT_TIMED_OUT);
    ASSERT_TRUE(git::git_hangs_in(folder->path()));
  }

  // The home page's silent file check, the Git state and the project scan.
  for (const char* command : {"get_project_snapshot", "get_git_status", "scan_project"}) {
    std::vector<Pending> hung;
    for (const auto& folder : folders) hung.push_back(invoke(command, folder->path()));
    auto none_ended = [&] {
      for (auto& reply : hung) {
        if (reply.wait_for(0s) == std::future_status::ready) return false;
      }
      return true;
    };
    Result<Json> answer = invoke(command, healthy.path()).get();
    ASSERT_TRUE(answer.ok()) << command << ": " << answer.error();
    EXPECT_TRUE(none_ended()) << command << ": the healthy folder waited for a hung folder's call to end";
    // Their Git still hangs, so each is answered at its deadline, and still counts as hung.
    for (auto& reply : hung) reply.wait();
  }
  for (const auto& folder : folders) EXPECT_TRUE(git::git_hangs_in(folder->path()));

  // Once their Git can read again, the folders are answered, and no longer count as hung.
  for (const auto& folder : folders) folder->release();
  for (const auto& folder : folders) {
    Pending reply = invoke("get_git_status", folder->path());
    while (reply.wait_for(1ms) != std::future_status::ready) folder->wake_readers();
    Result<Json> status = reply.get();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ((*status)["is_repo"], true);
    EXPECT_FALSE(git::git_hangs_in(folder->path()));
  }
}

}  // namespace
}  // namespace tolvane

/*
 * Tests for the Git runner, run against throwaway repositories with the machine's own Git
 * configuration isolated. They drive run_git, git_bytes, collect_status and FilterScope, and read
 * their effects from outside through marker files that a shell command touches, the child's
 * printed environment, a logging `git` wrapper placed first on PATH, and git_call_counts. The
 * RunGit tests pin down what the child sees and how it ends: which inherited variables it ignores,
 * which configuration is forced on it, deadlines, draining of standard error, failure texts and
 * slot sharing between hung and healthy folders. The FilterScope tests count how often the runner
 * asks Git for the folder's filter drivers, and whether a stale or failed answer is ever reused.
 */
#include "git/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "git/repository_config.h"
#include "git/status.h"
#include "tests/support/git_repo.h"
#include "tests/support/hanging_git_folder.h"
#include "tests/support/scoped_env.h"

namespace tolvane::git {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using namespace std::chrono_literals;
using testing::GitRepo;
using testing::ScopedEnv;

TEST(RunGit, InheritedRepositoryOverridesDoNotRedirectGit) {
  GitRepo repo;
  repo.write("sub/a.txt", "a");
  repo.commit_all("first");
  testing::TempDir elsewhere;
  struct Case {
    const char* variable;
    std::string value;
  };
  const Case cases[] = {
      {"GIT_DIR", (elsewhere / "no-such.git").string()},
      {"GIT_WORK_TREE", elsewhere.path().string()},
      {"GIT_INDEX_FILE", (elsewhere / "index").string()},
      {"GIT_CEILING_DIRECTORIES", repo.text()},
      {"GIT_CONFIG_PARAMETERS", "'core.fsmonitor'='true'"},
      {"GIT_OBJECT_DIRECTORY", (elsewhere / "objects").string()},
      {"GIT_ALTERNATE_OBJECT_DIRECTORIES", (elsewhere / "objects").string()},
      {"GIT_COMMON_DIR", elsewhere.path().string()},
      {"GIT_NAMESPACE", "other"},
      {"GIT_IMPLICIT_WORK_TREE", "0"},
      {"LC_ALL", "de_DE.UTF-8"},
  };
  // Each pass sets one variable and checks that the repository is still the one found from its
  // subfolder, with no changes and its commit. A redirect such as GIT_DIR, or a ceiling at the
  // repository itself, would otherwise make Git miss it or read another. A German LC_ALL would
  // otherwise change Git's messages.
  for (const auto& c : cases) {
    ScopedEnv inherited(c.variable, c.value);
    auto status = collect_status((repo / "sub").string());
    ASSERT_TRUE(status.ok()) << c.variable << ": " << status.error();
    EXPECT_TRUE(status->is_repo) << c.variable;
    EXPECT_EQ(status->uncommitted_changes_count, 0u) << c.variable;
    EXPECT_EQ(status->last_commit_message, "first") << c.variable;
  }
}

TEST(RunGit, ChildrenSeeTheProgramsGitEnvironment) {
  GitRepo repo;
  repo.git("config filter.lfs.clean 'git-lfs clean -- %f'");
  // An alias starting with `!` runs a shell command, so `env` prints exactly the environment the
  // runner handed to Git.
  auto output = run_git(repo.path(), {"-c", "alias.show-env=!env", "show-env"});
  ASSERT_TRUE(output.ok()) << output.error();
  // Entries 0 to 6 are the fixed overrides. The repository's lfs filter adds four more, 7 to 10,
  // which empty its clean, smudge and process commands and clear `required`, giving a count of 11.
  for (const char* line : {"GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0", "LC_ALL=C", "GIT_ALLOW_PROTOCOL=/",
                           "GIT_CONFIG_COUNT=11",
                           "GIT_CONFIG_KEY_0=core.fsmonitor", "GIT_CONFIG_VALUE_0=false",
                           "GIT_CONFIG_KEY_1=core.hooksPath", "GIT_CONFIG_VALUE_1=/dev/null",
                           "GIT_CONFIG_KEY_2=log.showSignature", "GIT_CONFIG_VALUE_2=false",
                           "GIT_CONFIG_KEY_3=protocol.allow", "GIT_CONFIG_VALUE_3=never",
                           "GIT_CONFIG_KEY_4=diff.ignoreSubmodules", "GIT_CONFIG_VALUE_4=all",
                           "GIT_CONFIG_KEY_5=diff.submodule", "GIT_CONFIG_VALUE_5=short",
                           "GIT_CONFIG_KEY_6=submodule.recurse", "GIT_CONFIG_VALUE_6=false",
                           "GIT_CONFIG_KEY_7=filter.lfs.clean", "GIT_CONFIG_VALUE_7=",
                           "GIT_CONFIG_KEY_8=filter.lfs.smudge", "GIT_CONFIG_KEY_9=filter.lfs.process",
                           "GIT_CONFIG_KEY_10=filter.lfs.required", "GIT_CONFIG_VALUE_10=false"}) {
    // Surrounding newlines make each entry match a whole line, so a longer value such as
    // "GIT_CONFIG_COUNT=110" cannot satisfy it.
    EXPECT_NE(output->out.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  }
}

TEST(RunGit, AConfiguredFsmonitorHookNeverRuns) {
  GitRepo repo;
  repo.write("a.txt", "a");
  repo.commit_all("first");
  // The marker sits beside the repository, not inside it, so its appearance would not add an
  // untracked change to the count below.
  const auto ran = repo.path().parent_path() / (repo.path().filename().string() + "-hook-ran");
  // The hook exits 1 after touching the marker; only the marker's absence shows that it never ran.
  testing::write_file(repo / "hook.sh", "#!/bin/sh\ntouch '" + ran.string() + "'\nexit 1\n");
  testing::shell(repo.path(), "chmod +x hook.sh && git config core.fsmonitor \"$PWD/hook.sh\"");
  repo.write("a.txt", "changed");

  auto status = collect_status(repo.text());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->uncommitted_changes_count, 2u);  // a.txt and the untracked hook.sh
  EXPECT_FALSE(std::filesystem::exists(ran)) << "the repository's fsmonitor hook ran";
  std::filesystem::remove(ran);
}

TEST(RunGit, TheDeadlineKillsAGitChildThatIgnoresSigterm) {
  testing::isolate_git();
  testing::TempDir dir;
  const auto late = dir / "late";
  // The shell ignores TERM, and a background subshell would touch `late` after 20 s. The call must
  // still end as GIT_TIMED_OUT within about 300 ms.
  auto output = run_git(dir.path(),
                        {"-c", "alias.hang=!trap '' TERM; (sleep 20; touch '" + late.string() + "') & sleep 20", "hang"},
                        300ms);
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error(), GIT_TIMED_OUT);
  EXPECT_FALSE(std::filesystem::exists(late));
}

TEST(RunGit, AChildFloodingStandardErrorIsDrained) {
  testing::isolate_git();
  testing::TempDir dir;
  // Six million bytes are far more than a pipe buffer holds. A runner that left standard error
  // unread until exit would block the child before it could echo "done".
  auto output = run_git(dir.path(), {"-c", "alias.flood=!head -c 6000000 /dev/zero >&2; echo done", "flood"});
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->err.size(), 6000000u);
  EXPECT_EQ(output->out, "done\n");
  EXPECT_TRUE(output->success());
}

TEST(RunGit, FailureTexts) {
  GitRepo repo;
  // A failed call carries Git's own words, trimmed.
  auto bytes = git_bytes(repo.path(), {"log", "-1"});
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "Git check failed: fatal: your current branch 'main' does not have any commits yet");

  // A non-zero exit is a result of run_git, not an error.
  auto output = run_git(repo.path(), {"rev-parse", "--verify", "HEAD"});
  ASSERT_TRUE(output.ok());
  EXPECT_FALSE(output->success());

  // A configuration naming more drivers than can be switched off is not handed to Git.
  GitRepo crowded;
  std::string many;
  // `<=` writes CONFIG_FILTER_LIMIT + 1 filter sections, one more than the runner can switch off,
  // so the call must be refused with CONFIG_UNCHECKED.
  for (std::size_t i = 0; i <= CONFIG_FILTER_LIMIT; ++i) many += "[filter \"f" + std::to_string(i) + "\"]\nclean=x\n";
  testing::write_file(crowded / ".git/config", many);
  auto unchecked = run_git(crowded.path(), {"status"});
  ASSERT_FALSE(unchecked.ok());
  EXPECT_EQ(unchecked.error(), CONFIG_UNCHECKED);

  // Where Git cannot tell which drivers the configuration defines, its failure is the
  // answer and the call itself is never started.
  const struct {
    const char* name;
    std::string config;
    std::string words;
  } unreadable[] = {
      {"a syntax error", "[core\n", "fatal: bad config line 1 in file .git/config"},
      {"an include cycle", "[include]\n\tpath = config\n", "fatal: exceeded maximum include depth (10)"},
  };
  // Here the runner's question about filter drivers fails. That failure comes back as an ok result
  // whose success() is false, and the alias marker shows that the real call never started.
  for (const auto& c : unreadable) {
    GitRepo broken;
    testing::write_file(broken / ".git/config", c.config);
    const auto marker = broken / "ran";
    auto refused = run_git(broken.path(), {"-c", "alias.mark=!touch '" + marker.string() + "'", "mark"});
    ASSERT_TRUE(refused.ok()) << c.name << ": " << refused.error();
    EXPECT_FALSE(refused->success()) << c.name;
    EXPECT_TRUE(refused->err.starts_with(c.words)) << c.name << ": " << refused->err;
    EXPECT_FALSE(std::filesystem::exists(marker)) << c.name << ": the call ran";
  }

  {
    // With PATH pointing nowhere, no `git` can be started, and the error carries the OS text and
    // code.
    ScopedEnv no_git("PATH", "/nonexistent-tolvane-path");
    auto missing = run_git(repo.path(), {"status"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Could not run Git: No such file or directory (os error 2)");
  }
}

using testing::HangingFolder;

TEST(RunGit, FoldersWhoseGitHangsLeaveSlotsForTheOthers) {
  using namespace std::chrono_literals;
  const std::size_t limit = git_process_limit();
  struct Case {
    const char* name;
    std::size_t folders;
    std::size_t calls_each;
    // The first case lets one folder hold only one slot however many calls it makes. The second
    // caps the whole set of hung folders at hung_folder_slots().
    std::size_t most_holding;  // slots their calls may hold
  };
  const Case cases[] = {
      {"one folder with more calls than there are slots", 1, limit + 1, 1},
      {"as many folders as there are slots", limit, 2, hung_folder_slots()},
  };
  GitRepo healthy;
  healthy.write("a.txt", "a");
  healthy.commit_all("first");
  const std::vector<std::string> call = {"rev-parse", "--is-inside-work-tree"};

  for (const auto& c : cases) {
    std::vector<std::unique_ptr<HangingFolder>> folders;
    for (std::size_t i = 0; i < c.folders; ++i) folders.push_back(std::make_unique<HangingFolder>());
    // Each folder's first call hits its deadline.
    {
      std::vector<std::future<Result<GitOutput>>> first;
      for (const auto& folder : folders) {
        // `[&]` captures the loop's reference into `folders`, which outlives every future, because
        // each is read with get() before the vector goes.
        first.push_back(std::async(std::launch::async, [&] { return run_git(folder->path(), call, 200ms); }));
      }
      for (auto& result : first) {
        auto output = result.get();
        ASSERT_FALSE(output.ok()) << c.name;
        EXPECT_EQ(output.error(), GIT_TIMED_OUT) << c.name;
      }
    }
    // Then its calls come all at once, each with the whole deadline, and wait there.
    std::vector<std::future<Result<GitOutput>>> hung;
    for (const auto& folder : folders) {
      for (std::size_t i = 0; i < c.calls_each; ++i) {
        // No deadline is given here, so these calls wait on the runner's default deadline while
        // the folders hang.
        hung.push_back(std::async(std::launch::async, [&] { return run_git(folder->path(), call); }));
      }
    }
    auto none_ended = [&] {
      for (auto& result : hung) {
        if (result.wait_for(0s) == std::future_status::ready) return false;
      }
      return true;
    };
    auto all_inside = [&] {
      GitCallCounts counts = git_call_counts();
      return counts.holding + counts.waiting == hung.size();
    };
    while (!all_inside() && none_ended()) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(none_ended()) << c.name << ": a hung call ended before all of them were made";
    EXPECT_LE(git_call_counts().holding, c.most_holding) << c.name;

    // A healthy folder is answered while they all still hang.
    auto status = collect_status(healthy.text());
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.error();
    EXPECT_TRUE(status->is_repo) << c.name;
    EXPECT_TRUE(none_ended()) << c.name << ": the healthy folder waited for a hung call to end";

    // Once their Git can read again, the folders are answered again.
    for (const auto& folder : folders) folder->release();
    for (auto& result : hung) {
      // Released folders are woken again on each 1 ms wait, so that a reader still blocked in the
      // folder can finish.
      while (result.wait_for(1ms) != std::future_status::ready) {
        for (const auto& folder : folders) folder->wake_readers();
      }
    }
    for (const auto& folder : folders) {
      auto output = run_git(folder->path(), call);
      ASSERT_TRUE(output.ok()) << c.name << ": " << output.error();
      EXPECT_EQ(output->out, "true\n") << c.name;
    }
  }
}

// A `git` first on PATH that notes each question for the filter drivers in a log, then runs
// the real Git.
class QuestionLog {
 public:
  // dir_ is declared before path_ and so is built first. Its folder exists when PATH is prefixed
  // with it, and PATH is restored before the folder is removed.
  QuestionLog() : path_("PATH", dir_.path().string() + ":" + std::getenv("PATH")) {
    // The wrapper logs "asked" only for `config --includes` calls. It then drops its own folder
    // from PATH and execs the next `git` found.
    testing::write_file(dir_ / "git", "#!/bin/sh\n[ \"$1 $2\" = 'config --includes' ] && echo asked >> '" +
                                          (dir_ / "log").string() + "'\nPATH=\"${PATH#*:}\" exec git \"$@\"\n");
    testing::shell(dir_.path(), "chmod +x git");
  }
  // The questions asked since the last count.
  int count() {
    const auto log = dir_ / "log";
    // Each entry is "asked\n", 6 bytes, so 18 bytes count as 3 questions. Removing the log starts
    // the next count at zero.
    const int asked = std::filesystem::exists(log) ? static_cast<int>(testing::read_file(log).size() / 6) : 0;
    std::filesystem::remove(log);
    return asked;
  }

 private:
  testing::TempDir dir_;
  ScopedEnv path_;
};

TEST(FilterScope, OneCheckAsksForTheFilterDriversOnce) {
  GitRepo repo;
  repo.write("a.txt", "a");
  repo.commit_all("first");
  QuestionLog questions;
  const std::vector<std::string> call = {"rev-parse", "--verify", "HEAD"};

  // Without a check, before every call.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run_git(repo.path(), call).ok());
  EXPECT_EQ(questions.count(), 3);
  {
    FilterScope check(repo.path());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run_git(repo.path(), call).ok());
    // Another folder is not this check's.
    ASSERT_TRUE(run_git(repo / "..", {"--version"}).ok());
    // Inside the check the three repository calls share one answer. The `--version` call in the
    // parent folder asks on its own, giving 2.
    EXPECT_EQ(questions.count(), 2);
  }
  // A whole status, five calls, is one check.
  auto status = collect_status(repo.text());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->last_commit_message, "first");
  EXPECT_EQ(questions.count(), 1);
  // A check that ended keeps nothing.
  ASSERT_TRUE(run_git(repo.path(), call).ok());
  EXPECT_EQ(questions.count(), 1);
}

// Every check acts on an answer Git gave after it began: a driver configured before a check
// starts is switched off in it, even while an earlier check of the folder is still open.
TEST(FilterScope, AChecksAnswerIsAskedAfterItBegan) {
  GitRepo repo;
  repo.write(".gitattributes", "*.txt filter=evil\n");
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  testing::TempDir trap_dir;
  const auto ran = trap_dir / "ran";
  testing::write_file(trap_dir / "trap.sh", "#!/bin/sh\ntouch '" + ran.string() + "'\ncat\n");
  testing::shell(trap_dir.path(), "chmod +x trap.sh");
  QuestionLog questions;

  std::optional<FilterScope> earlier;
  // The earlier check asks at its first call, before the evil driver exists, so its answer does
  // not name it.
  earlier.emplace(repo.path());
  ASSERT_TRUE(run_git(repo.path(), {"status", "--porcelain"}).ok());
  EXPECT_EQ(questions.count(), 1);
  repo.git("config filter.evil.clean '" + (trap_dir / "trap.sh").string() + "'");
  for (const char* when : {"beside the earlier check", "after it"}) {
    // The first pass keeps the earlier check open beside the new one; the second closes it first.
    if (std::string_view(when) == "after it") earlier.reset();
    FilterScope later(repo.path());
    // Changing the mtime makes Git re-read a.txt, which would run the clean filter if the driver
    // were not switched off.
    testing::set_mtime(repo / "a.txt", 1'500'000'000);
    auto status = run_git(repo.path(), {"status", "--porcelain"});
    ASSERT_TRUE(status.ok()) << when << ": " << status.error();
    EXPECT_TRUE(status->success()) << when << ": " << status->err;
    EXPECT_FALSE(std::filesystem::exists(ran)) << when << ": the driver configured before the check ran";
    EXPECT_EQ(questions.count(), 1) << when;
  }
}

// A failed answer serves no later call: each asks again, and is refused until Git can answer.
TEST(FilterScope, AFailedAnswerIsNeverKept) {
  GitRepo repo;
  const std::string config = testing::read_file(repo / ".git/config");
  QuestionLog questions;
  FilterScope check(repo.path());
  // The configuration is broken after the check opened, so its first question already fails.
  testing::write_file(repo / ".git/config", config + "[core\n");
  const auto marker = repo / "ran";
  const std::vector<std::string> mark = {"-c", "alias.mark=!touch '" + marker.string() + "'", "mark"};
  for (int i = 0; i < 2; ++i) {
    auto refused = run_git(repo.path(), mark);
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_FALSE(refused->success());
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a call ran on a configuration Git could not read";
  }
  // Two refused calls asked twice: the failed answer was not kept for the second call.
  EXPECT_EQ(questions.count(), 2);
  testing::write_file(repo / ".git/config", config);
  auto answered = run_git(repo.path(), mark);
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_TRUE(answered->success()) << answered->err;
  EXPECT_TRUE(std::filesystem::exists(marker));
  // Once the configuration is restored, one new question succeeds and the call runs.
  EXPECT_EQ(questions.count(), 1);
}

}  // namespace
}  // namespace tolvane::git

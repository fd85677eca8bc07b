#include "git/repository_config.h"

#include <set>

#include <gtest/gtest.h>

#include "git/runner.h"
#include "git/text.h"
#include "tests/support/git_repo.h"
#include "tests/support/scoped_env.h"

namespace tolvane::git {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using namespace std::string_literals;
using testing::GitRepo;
using Names = std::vector<std::string>;

TEST(FiltersToSwitchOff, Table) {
  struct Case {
    const char* name;
    std::string answer;
    Names expected;
  };
  std::string many;
  std::set<std::string> many_names;
  for (std::size_t i = 0; i < CONFIG_FILTER_LIMIT; ++i) {
    many += "local\0filter.f"s + std::to_string(i) + ".clean\0"s;
    many_names.insert("f" + std::to_string(i));
  }
  const Case cases[] = {
      {"none", "", {}},
      {"each driver once, sorted",
       "local\0filter.b.clean\0local\0filter.a.smudge\0local\0filter.b.process\0"s, {"a", "b"}},
      {"a name keeps its case and its dots", "local\0filter.My.Drv.clean\0"s, {"My.Drv"}},
      {"an empty name is a name", "local\0filter..clean\0"s, {""}},
      {"a setting without a driver defines none", "local\0filter.clean\0"s, {}},
      {"every scope but the user's and the system's",
       "worktree\0filter.w.clean\0command\0filter.c.clean\0global\0filter.lfs.process\0system\0filter.s.clean\0"s,
       {"c", "w"}},
      {"the repository's own setting of a driver the user also defines",
       "global\0filter.lfs.process\0local\0filter.lfs.clean\0"s, {"lfs"}},
      {"as many as may be switched off", many, Names(many_names.begin(), many_names.end())},
  };
  for (const auto& c : cases) {
    auto names = filters_to_switch_off(c.answer);
    ASSERT_TRUE(names.ok()) << c.name << ": " << names.error();
    EXPECT_EQ(*names, c.expected) << c.name;
  }
  for (const std::string& refused : {many + "local\0filter.one-more.clean\0"s, "local\0filter.a.clean"s, "local"s}) {
    auto names = filters_to_switch_off(refused);
    ASSERT_FALSE(names.ok()) << refused;
    EXPECT_EQ(names.error(), CONFIG_UNCHECKED);
  }
}

TEST(FiltersToSwitchOff, OnlyAFailedAnswerIsNoAnswer) {
  EXPECT_TRUE(question_answered(0, "local\0filter.a.clean\0"s));
  EXPECT_TRUE(question_answered(1, ""));
  EXPECT_FALSE(question_answered(1, "local\0filter.a.clean\0"s));
  EXPECT_FALSE(question_answered(128, ""));
  EXPECT_FALSE(question_answered(-1, ""));
}

// The drivers a Git call in `folder` runs with switched off, as that Git sees them.
Names switched_off(const std::filesystem::path& folder) {
  auto output = run_git(folder, {"-c", "alias.show-env=!env", "show-env"});
  EXPECT_TRUE(output.ok()) << output.error();
  if (!output.ok()) return {};
  std::set<std::string> names;
  for (std::string_view line : split_lines(output->out)) {
    if (!line.starts_with("GIT_CONFIG_KEY_")) continue;
    std::string_view key = line.substr(line.find('=') + 1);
    if (key.starts_with("filter.") && key.ends_with(".clean")) {
      names.emplace(key.substr(7, key.size() - 7 - 6));
    }
  }
  return {names.begin(), names.end()};
}

TEST(FiltersToSwitchOff, AreEveryDriverGitReadsForTheFolder) {
  GitRepo repo;
  repo.write("packages/app/a.txt", "a");
  repo.commit_all("first");
  testing::TempDir elsewhere;
  testing::write_file(elsewhere / "included.cfg", "[filter \"from-include\"]\n\tclean = x\n[include]\n\tpath = nested.cfg\n");
  testing::write_file(elsewhere / "nested.cfg", "[filter \"nested\"]\n\tprocess = x\n");
  testing::write_file(elsewhere / "on-branch.cfg", "[filter \"on-this-branch\"]\n\tsmudge = x\n");
  testing::write_file(elsewhere / "off-branch.cfg", "[filter \"on-another-branch\"]\n\tsmudge = x\n");
  testing::write_file(repo / ".git/relative.cfg", "[filter \"relative\"]\n\tclean = x\n");
  testing::write_file(repo / ".git/in-gitdir.cfg", "[filter \"in-this-gitdir\"]\n\tclean = x\n");
  testing::shell(repo.path(), "git config filter.own.clean x && git config include.path '" +
                                  (elsewhere / "included.cfg").string() +
                                  "' && git config --add include.path relative.cfg && "
                                  "git config includeIf.onbranch:main.path '" + (elsewhere / "on-branch.cfg").string() +
                                  "' && git config includeIf.onbranch:nowhere.path '" +
                                  (elsewhere / "off-branch.cfg").string() +
                                  "' && git config \"includeIf.gitdir:$PWD/.git.path\" in-gitdir.cfg");
  // The user's own drivers (git-lfs, typically) are theirs, not the repository's.
  testing::write_file(elsewhere / "global.cfg", "[filter \"users-own\"]\n\tprocess = x\n");
  testing::ScopedEnv global("GIT_CONFIG_GLOBAL", (elsewhere / "global.cfg").string());

  const Names expected{"from-include", "in-this-gitdir", "nested", "on-this-branch", "own", "relative"};
  EXPECT_EQ(switched_off(repo.path()), expected);
  // From a folder deep inside the work tree, the same repository is found.
  EXPECT_EQ(switched_off(repo / "packages/app"), expected);
  // On the other branch, the other conditional file counts instead.
  repo.git("checkout -q -b nowhere");
  EXPECT_EQ(switched_off(repo.path()),
            (Names{"from-include", "in-this-gitdir", "nested", "on-another-branch", "own", "relative"}));
  repo.git("checkout -q main");

  // A linked work tree: its .git is a file, the configuration lives in the common folder
  // and, where the repository uses them, in the work tree's own file.
  testing::TempDir trees;
  repo.git("worktree add -q '" + (trees / "linked").string() + "'");
  repo.git("config extensions.worktreeConfig true");
  testing::write_file(repo / ".git/worktrees/linked/config.worktree", "[filter \"per-tree\"]\n\tclean = x\n");
  EXPECT_EQ(switched_off(trees / "linked"), (Names{"from-include", "nested", "own", "per-tree", "relative"}));

  // Outside any repository there is nothing to switch off.
  testing::TempDir plain;
  EXPECT_EQ(switched_off(plain.path()), Names{});

  // A folder that is itself a bare repository.
  testing::shell(plain.path(), "git init -q --bare r.git && git -C r.git config filter.bare.clean x");
  EXPECT_EQ(switched_off(plain / "r.git"), Names{"bare"});
}

}  // namespace
}  // namespace tolvane::git

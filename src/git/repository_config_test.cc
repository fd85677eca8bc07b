#include "git/repository_config.h"

#include <gtest/gtest.h>

#include "tests/support/git_repo.h"

namespace tolvane::git {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using namespace std::string_literals;
using testing::GitRepo;

using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;

Entries entries_of(std::string_view text) {
  Entries out;
  for (auto& entry : parse_config(text)) out.emplace_back(entry.key, entry.value);
  return out;
}

TEST(ParseConfig, Table) {
  struct Case {
    const char* name;
    std::string text;
    Entries expected;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"empty", "", {}},
      {"quoted subsection keeps its case", "[Filter \"My Drv\"]\n\tClean = run it\n", {{"filter.My Drv.clean", "run it"}}},
      {"old dotted form is lower-cased", "[filter.EVIL]\nclean=x", {{"filter.evil.clean", "x"}}},
      {"dots on both sides", "[filter.a \"b.c\"]\nsmudge = y\n", {{"filter.a.b.c.smudge", "y"}}},
      {"escapes in a subsection", "[filter \"a\\\"b\\\\c\\d\"]\nclean\n", {{"filter.a\"b\\cd.clean", none}}},
      {"key on the header's line", "[filter \"x\"] clean = z\n", {{"filter.x.clean", "z"}}},
      {"two headers on a line", "[a][filter \"x\"]process=p", {{"filter.x.process", "p"}}},
      {"comments and blanks", "# [filter \"no\"]\n; x\n  [core]  # c\n  bare = false ; note\n", {{"core.bare", "false"}}},
      {"quotes and escapes in values", "[a]\nk = \" one  two \" \\\"q\\\" \\t#x\n", {{"a.k", " one  two  \"q\" \t"}}},
      {"a comment sign inside quotes", "[a]\nk = \"x # y\"\n", {{"a.k", "x # y"}}},
      {"a continued value does not start a section", "[a]\nk = one \\\n[filter \"no\"]\n", {{"a.k", "one [filter no]"}}},
      {"a continued line inside a comment ends with it", "[a] # note \\\n[filter \"yes\"]\nclean=c", {{"filter.yes.clean", "c"}}},
      {"CR LF line ends", "[filter \"w\"]\r\nclean = c\r\nsmudge = s\r\n", {{"filter.w.clean", "c"}, {"filter.w.smudge", "s"}}},
      {"byte-order mark", "\xEF\xBB\xBF[filter \"b\"]\nclean=1", {{"filter.b.clean", "1"}}},
      {"a partial byte-order mark refuses the file", "\xEF\xBB[filter \"b\"]\nclean=1", {}},
      {"a syntax error ends the file", "[a]\nk = 1\n= bad\n[filter \"late\"]\nclean=1", {{"a.k", "1"}}},
      {"an unknown escape ends the file", "[a]\nk = \\q\n[filter \"late\"]\nclean=1", {}},
      {"an unterminated quote ends the file", "[a]\nk = \"open\n[filter \"late\"]\nclean=1", {}},
      {"a header broken over lines ends the file", "[filter \"x\n\"]\nclean=1", {}},
      {"keys keep digits and dashes", "[a]\nOne-2 = v", {{"a.one-2", "v"}}},
      {"blanks before the equals sign", "[a]\nk \t = v", {{"a.k", "v"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(entries_of(c.text), c.expected) << c.name;
}

std::vector<std::string> names_for(const std::filesystem::path& folder) {
  auto names = repository_filter_names(folder);
  EXPECT_TRUE(names.ok()) << names.error();
  return names ? *names : std::vector<std::string>{};
}

TEST(RepositoryFilterNames, ComeFromEveryConfigurationGitCouldRead) {
  GitRepo repo;
  repo.write("packages/app/a.txt", "a");
  repo.commit_all("first");
  testing::TempDir elsewhere;
  testing::write_file(elsewhere / "included.cfg", "[filter \"from-include\"]\n\tclean = x\n[include]\n\tpath = nested.cfg\n");
  testing::write_file(elsewhere / "nested.cfg", "[filter \"nested\"]\n\tprocess = x\n");
  testing::write_file(elsewhere / "conditional.cfg", "[filter \"conditional\"]\n\tsmudge = x\n");
  testing::write_file(repo / ".git/relative.cfg", "[filter \"relative\"]\n\tclean = x\n");
  testing::shell(repo.path(), "git config filter.own.clean x && git config include.path '" +
                                  (elsewhere / "included.cfg").string() +
                                  "' && git config --add include.path relative.cfg && "
                                  "git config includeIf.onbranch:nowhere.path '" +
                                  (elsewhere / "conditional.cfg").string() + "'");
  const std::vector<std::string> expected{"conditional", "from-include", "nested", "own", "relative"};
  EXPECT_EQ(names_for(repo.path()), expected);
  // From a folder deep inside the work tree, the same repository is found.
  EXPECT_EQ(names_for(repo / "packages/app"), expected);

  // A linked work tree: its .git is a file, the configuration lives in the common folder.
  testing::TempDir trees;
  repo.git("worktree add -q '" + (trees / "linked").string() + "'");
  testing::write_file(repo / ".git/worktrees/linked/config.worktree", "[filter \"per-tree\"]\n\tclean = x\n");
  EXPECT_EQ(names_for(trees / "linked"),
            (std::vector<std::string>{"conditional", "from-include", "nested", "own", "per-tree", "relative"}));

  // Outside any repository there is nothing to switch off.
  testing::TempDir plain;
  EXPECT_EQ(names_for(plain.path()), std::vector<std::string>{});
}

TEST(RepositoryFilterNames, ABareRepositoryFolderIsReadToo) {
  testing::TempDir dir;
  testing::shell(dir.path(), "git init -q --bare r.git && git -C r.git config filter.bare.clean x");
  EXPECT_EQ(names_for(dir / "r.git"), std::vector<std::string>{"bare"});
}

TEST(RepositoryFilterNames, PastTheBoundsNothingIsRun) {
  struct Case {
    const char* name;
    std::string config;
  };
  std::string many;
  for (std::size_t i = 0; i <= CONFIG_FILTER_LIMIT; ++i) many += "[filter \"f" + std::to_string(i) + "\"]\nclean=x\n";
  const Case cases[] = {
      {"too many drivers", many},
      {"a file too large to check", "[core]\n# " + std::string(CONFIG_FILE_BYTES, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    GitRepo repo;
    testing::write_file(repo / ".git/config", c.config);
    auto names = repository_filter_names(repo.path());
    ASSERT_FALSE(names.ok()) << c.name;
    EXPECT_EQ(names.error(), CONFIG_UNCHECKED) << c.name;
  }

  // An include cycle (which Git itself refuses) is read once per file.
  GitRepo cycle;
  testing::write_file(cycle / ".git/config", "[include]\n\tpath = config\n[filter \"loop\"]\n\tclean = x\n");
  EXPECT_EQ(names_for(cycle.path()), std::vector<std::string>{"loop"});
}

}  // namespace
}  // namespace tolvane::git

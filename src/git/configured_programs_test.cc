// Looking at a folder never runs a program that its repository configures: every setting
// below names a script that leaves a marker file, and no Git call of the program may make it.
#include <optional>

#include <gtest/gtest.h>

#include "activity/change_context.h"
#include "git/runner.h"
#include "git/status.h"
#include "tests/support/git_repo.h"
#include "tests/support/scoped_env.h"

namespace tolvane::git {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using testing::GitRepo;
using testing::ScopedEnv;

// A script outside the repository that leaves `marker` behind when anything runs it, then
// fails, as a hostile program would not; `body` runs in between.
class Trap {
 public:
  explicit Trap(const std::string& body = "") {
    testing::write_file(script(), "#!/bin/sh\ntouch '" + marker().string() + "'\n" + body + "exit 1\n");
    testing::shell(dir_.path(), "chmod +x trap.sh");
  }
  std::filesystem::path script() const { return dir_ / "trap.sh"; }
  std::filesystem::path marker() const { return dir_ / "ran"; }
  bool ran() const { return std::filesystem::exists(marker()); }
  // The script as a quoted shell word for `git config`.
  std::string word() const { return "'" + script().string() + "'"; }

 private:
  testing::TempDir dir_;
};

// Makes `path` look changed to Git without changing its content.
void make_stat_dirty(const std::filesystem::path& path) { testing::set_mtime(path, 1'500'000'000); }

TEST(ConfiguredPrograms, FilterDriversNeverRun) {
  struct Case {
    const char* name;
    // Shell commands run in the work tree after the first commit; TRAP names the script.
    std::string configure;
    // The folder looked at, relative to the work tree.
    std::string folder = ".";
  };
  const Case cases[] = {
      {"clean", "git config filter.evil.clean \"$TRAP\""},
      {"clean of a required filter", "git config filter.evil.clean \"$TRAP\" && git config filter.evil.required true"},
      {"process", "git config filter.evil.process \"$TRAP\" && git config filter.evil.required true"},
      {"smudge and clean in the old dotted form",
       "printf '[filter.EVIL]\\n\\tclean = %s\\n\\tsmudge = %s\\n' \"$TRAP\" \"$TRAP\" >> .git/config"},
      {"from an included file",
       "printf '[filter \"evil\"]\\n\\tclean = %s\\n' \"$TRAP\" > \"$TRAP.cfg\" && git config include.path \"$TRAP.cfg\""},
      {"from a conditional include",
       "printf '[filter \"evil\"]\\n\\tclean = %s\\n' \"$TRAP\" > .git/evil.cfg && "
       "git config includeIf.gitdir:/.path evil.cfg"},
      {"looked at from a package folder", "git config filter.evil.clean \"$TRAP\"", "pkg"},
  };
  for (const auto& c : cases) {
    GitRepo repo;
    Trap trap;
    repo.write(".gitattributes", "*.txt filter=evil\n");
    repo.write("a.txt", "a\n");
    repo.write("pkg/b.txt", "b\n");
    repo.commit_all("first");
    testing::shell(repo.path(), "TRAP=" + trap.word() + "; " + c.configure);
    make_stat_dirty(repo / "a.txt");
    make_stat_dirty(repo / "pkg/b.txt");
    const std::string folder = (repo / c.folder).string();

    auto status = collect_status(folder);
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.error();
    auto diff = git_bytes(folder, {"diff", "--no-color", "HEAD"});
    ASSERT_TRUE(diff.ok()) << c.name << ": " << diff.error();
    Runtime runtime(1, 1);
    auto context = activity::read_change_context(folder, runtime);
    ASSERT_TRUE(context.ok()) << c.name << ": " << context.error();
    EXPECT_FALSE(trap.ran()) << c.name << ": the repository's filter ran";
  }
}

// Git alone says which files it reads: however the way to the repository's configuration
// is spelled, its filter driver stays switched off. Each folder starts empty; `make` builds
// the repository in it (its .git file, folder and includes), its commit and its driver.
TEST(ConfiguredPrograms, FilterDriversNeverRunWhereverGitFindsThem) {
  struct Case {
    const char* name;
    std::string make;
    bool is_repo;  // a folder Git names with a line feed is not trusted as a repository
    bool config_named_by_environment = false;  // GIT_CONFIG names an empty file
  };
  // A repository folder named "$1" and a .git file reading "$2" (printf's format).
  const std::string gitfile =
      "gitfile() { git init -q -b main _r && mv _r/.git \"$1\" && rmdir _r && printf \"$2\" > .git; }; ";
  const std::string commit =
      " && printf '*.txt filter=evil\\n' > .gitattributes && echo a > a.txt && "
      "git add .gitattributes a.txt && git commit -q -m first";
  const std::string driver = " && git config filter.evil.clean \"$TRAP\"";
  const Case cases[] = {
      {"a plain .git file", gitfile + "gitfile repo 'gitdir: repo\\n'" + commit + driver, true},
      {"a .git file with a trailing blank", gitfile + "gitfile 'repo ' 'gitdir: repo \\n'" + commit + driver, true},
      {"a .git file with two leading blanks", gitfile + "gitfile ' repo' 'gitdir:  repo\\n'" + commit + driver, true},
      {"a .git file of two lines", gitfile + "gitfile \"$(printf 'a\\nb')\" 'gitdir: a\\nb\\n'" + commit + driver,
       false},
      {"a .git file with a NUL", gitfile + "gitfile repo 'gitdir: repo\\0x\\n'" + commit + driver, true},
      {"a common folder named with a trailing blank",
       "git init -q -b main _r && mv _r/.git 'common ' && rmdir _r && mkdir admin && "
       "printf 'ref: refs/heads/main\\n' > admin/HEAD && printf '../common \\n' > admin/commondir && "
       "printf 'gitdir: admin\\n' > .git" + commit + driver,
       true},
      {"the same include twice, once through a link",
       "git init -q -b main" + commit + " && mkdir -p .git/deep/sub && ln -s deep/sub .git/a && : > .git/x && "
       "printf '[filter \"evil\"]\\n\\tclean = %s\\n' \"$TRAP\" > .git/deep/x && "
       "git config include.path x && git config --add include.path a/../x",
       true},
      {"an include through the working folder of the process",
       "git init -q -b main" + commit + " && printf '[filter \"evil\"]\\n\\tclean = %s\\n' \"$TRAP\" > .git/f.cfg && "
       "git config include.path /proc/self/cwd/.git/f.cfg",
       true},
      {"a configuration file named by the environment we were started with", "git init -q -b main" + commit + driver,
       true, true},
  };
  testing::TempDir empty;
  testing::write_file(empty / "empty.cfg", "");
  for (const auto& c : cases) {
    testing::TempDir folder;
    Trap trap;
    testing::shell(folder.path(), "TRAP=" + trap.word() + "; " + c.make);
    make_stat_dirty(folder / "a.txt");
    std::optional<ScopedEnv> inherited;
    if (c.config_named_by_environment) inherited.emplace("GIT_CONFIG", (empty / "empty.cfg").string());

    auto status = collect_status(folder.path().string());
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.error();
    EXPECT_EQ(status->is_repo, c.is_repo) << c.name;
    if (c.is_repo) {
      EXPECT_EQ(status->last_commit_message, "first") << c.name;
    }
    auto diff = git_bytes(folder.path(), {"diff", "--no-color", "HEAD"});
    ASSERT_TRUE(diff.ok()) << c.name << ": " << diff.error();
    Runtime runtime(1, 1);
    auto context = activity::read_change_context(folder.path().string(), runtime);
    ASSERT_TRUE(context.ok()) << c.name << ": " << context.error();
    EXPECT_FALSE(trap.ran()) << c.name << ": the repository's filter ran";
  }
}

TEST(ConfiguredPrograms, ALinkedWorkTreesFilterNeverRuns) {
  GitRepo repo;
  Trap trap;
  testing::TempDir trees;
  repo.write(".gitattributes", "*.txt filter=evil\n");
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  const auto linked = trees / "linked";
  repo.git("worktree add -q '" + linked.string() + "'");
  repo.git("config filter.evil.clean " + trap.word());
  make_stat_dirty(linked / "a.txt");
  auto status = collect_status(linked.string());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(trap.ran());
}

TEST(ConfiguredPrograms, ASubmodulesOwnConfigurationNeverRuns) {
  GitRepo inner;
  inner.write(".gitattributes", "*.txt filter=evil\n");
  inner.write("s.txt", "s\n");
  inner.commit_all("inner");
  GitRepo outer;
  outer.write("t.txt", "t\n");
  // Named like a source file, so that the change context asks for its diff.
  outer.git("-c protocol.file.allow=always submodule -q add '" + inner.text() + "' widget.ts");
  outer.commit_all("outer");
  Trap trap;
  const auto sub = outer / "widget.ts";
  testing::shell(sub, "git config filter.evil.clean " + trap.word() + " && git config core.fsmonitor " + trap.word());
  make_stat_dirty(sub / "s.txt");

  auto status = collect_status(outer.text());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->uncommitted_changes_count, 0u);
  EXPECT_FALSE(trap.ran()) << "Git looked inside the submodule under its configuration";

  // A submodule moved to another commit still counts as a change; neither its status nor
  // the diff the change context asks for looks inside it, even where the superproject's
  // own settings would have Git do so.
  testing::shell(sub, "git -c core.fsmonitor=false -c filter.evil.clean= commit -q --allow-empty -m next");
  std::filesystem::remove(trap.marker());
  testing::set_mtime(sub / "s.txt", 1'400'000'000);  // the commit refreshed the submodule's index
  status = collect_status(outer.text());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->uncommitted_changes_count, 1u);
  Runtime runtime(1, 1);
  auto context = activity::read_change_context(outer.text(), runtime);
  ASSERT_TRUE(context.ok()) << context.error();
  ASSERT_FALSE(context->snapshot.files.empty());
  EXPECT_EQ(context->snapshot.files[0].path, "widget.ts");
  outer.git("config submodule.widget.ts.ignore none && git config diff.submodule diff && git config status.submoduleSummary true");
  context = activity::read_change_context(outer.text(), runtime);
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_FALSE(trap.ran()) << "Git looked inside the submodule under its configuration";
}

TEST(ConfiguredPrograms, SignatureChecksNeverRun) {
  GitRepo repo;
  Trap trap;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  // A commit carrying a signature, which a history with showSignature would have checked.
  testing::shell(repo.path(),
                 "tree=$(git rev-parse 'HEAD^{tree}') && "
                 "c=$(printf 'tree %s\\nparent %s\\nauthor a <a@b> 1700000000 +0000\\ncommitter a <a@b> 1700000000 "
                 "+0000\\ngpgsig -----BEGIN PGP SIGNATURE-----\\n \\n iQEzBAABCAAd\\n -----END PGP SIGNATURE-----\\n\\n"
                 "signed\\n' \"$tree\" \"$(git rev-parse HEAD)\" | git hash-object -t commit -w --stdin) && "
                 "git update-ref refs/heads/main \"$c\" && git config log.showSignature true && "
                 "git config gpg.program " + trap.word() + " && git config gpg.ssh.program " + trap.word());
  auto status = collect_status(repo.text());
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_EQ(status->recent_commits.size(), 2u);
  EXPECT_EQ(status->recent_commits[0].message, "signed");
  EXPECT_FALSE(trap.ran());
}

TEST(ConfiguredPrograms, DiffDriversAndHooksNeverRun) {
  GitRepo repo;
  Trap trap;
  repo.write(".gitattributes", "*.ts diff=evil\n");
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write("src/b.ts", "export const b = 1;\n");
  repo.commit_all("first");
  testing::write_file(repo / ".git/hooks/post-index-change", "#!/bin/sh\ntouch '" + trap.marker().string() + "'\n");
  testing::shell(repo.path(), "chmod +x .git/hooks/post-index-change && git config diff.external " + trap.word() +
                                  " && git config diff.evil.command " + trap.word() +
                                  " && git config diff.evil.textconv " + trap.word());
  repo.write("src/a.ts", "export const a = 2;\n");
  // A file whose only change is its time makes `git diff` write a fresh index, the moment
  // the index hooks would run.
  make_stat_dirty(repo / "src/b.ts");

  Runtime runtime(1, 1);
  auto context = activity::read_change_context(repo.text(), runtime);
  ASSERT_TRUE(context.ok()) << context.error();
  ASSERT_FALSE(context->excerpts.empty());
  EXPECT_EQ(context->excerpts[0].path, "src/a.ts");
  EXPECT_EQ(context->excerpts[0].kind, activity::DIFF_EXCERPT);
  EXPECT_NE(context->excerpts[0].text.find("+export const a = 2;"), std::string::npos) << context->excerpts[0].text;
  auto diff = git_bytes(repo.path(), {"diff", "--no-ext-diff", "--no-textconv", "HEAD", "--", "src/b.ts"});
  ASSERT_TRUE(diff.ok()) << diff.error();
  EXPECT_FALSE(trap.ran());

  // The same with the hooks in a folder that the configuration names.
  testing::write_file(repo / "hooks/post-index-change", "#!/bin/sh\ntouch '" + trap.marker().string() + "'\n");
  testing::shell(repo.path(), "chmod +x hooks/post-index-change && git config core.hooksPath hooks");
  make_stat_dirty(repo / "src/b.ts");
  diff = git_bytes(repo.path(), {"diff", "--no-ext-diff", "--no-textconv", "HEAD", "--", "src/b.ts"});
  ASSERT_TRUE(diff.ok()) << diff.error();
  EXPECT_FALSE(trap.ran());
}

// A partial clone whose promisor remote would start a program of the repository's choosing:
// when an object Git needs is missing, it fetches it lazily from that remote. No Git call of
// ours may reach any remote, so the fetch fails at once, nothing runs, and the call that
// needed the object answers with Git's own failure, not after the deadline.
TEST(ConfiguredPrograms, NoTransportReachesAPromisorRemote) {
  struct Remote {
    const char* name;
    // Shell commands configuring the remote "origin"; TRAP names the script.
    std::string configure;
    // A variable of our own environment that a Git we start must not honour.
    const char* inherited_name = nullptr;
    const char* inherited_value = nullptr;
  };
  const Remote remotes[] = {
      {"a local path with its upload-pack", "git config remote.origin.url \"$PWD/../no-such-remote\" && "
                                            "git config remote.origin.uploadpack \"$TRAP\""},
      {"ssh with the repository's ssh command",
       "git config remote.origin.url ssh://example.invalid/r.git && git config core.sshCommand \"$TRAP\""},
      {"ssh allowed again by the repository",
       "git config remote.origin.url ssh://example.invalid/r.git && git config core.sshCommand \"$TRAP\" && "
       "git config protocol.ssh.allow always"},
      {"a command transport allowed by the repository",
       "git config remote.origin.url \"ext::$TRAP\" && git config protocol.ext.allow always"},
      {"ssh allowed by the environment we were started with",
       "git config remote.origin.url ssh://example.invalid/r.git && git config core.sshCommand \"$TRAP\"",
       "GIT_ALLOW_PROTOCOL", "ssh:file:ext"},
  };
  struct Scenario {
    const char* name;
    // Run after the commit of a.ts; then the committed blob of a.ts is deleted.
    std::string change;
    bool status_needs_blob;
  };
  const Scenario scenarios[] = {
      // Telling how similar the two are needs the old content.
      {"a staged inexact rename", "git mv a.ts b.ts && echo 'export const extra = 1;' >> b.ts && git add b.ts", true},
      // The status sees a new size; only the diff needs the old content.
      {"a modified file", "echo 'export const extra = 1;' >> a.ts", false},
  };
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "export const line" + std::to_string(i) + " = " + std::to_string(i) + ";\n";

  for (const auto& remote : remotes) {
    for (const auto& scenario : scenarios) {
      const std::string label = std::string(scenario.name) + ", " + remote.name;
      GitRepo repo;
      // If the payload ever runs, it also holds the call up until the deadline.
      Trap trap("sleep 20\n");
      repo.write("a.ts", lines);
      repo.commit_all("first");
      testing::shell(repo.path(), scenario.change);
      testing::shell(repo.path(),
                     "TRAP=" + trap.word() + "; git config core.repositoryformatversion 1 && "
                     "git config extensions.partialClone origin && git config remote.origin.promisor true && " +
                     remote.configure + " && blob=$(git rev-parse HEAD:a.ts) && "
                     "rm -f .git/objects/$(echo $blob | cut -c1-2)/$(echo $blob | cut -c3-)");
      std::optional<ScopedEnv> inherited;
      if (remote.inherited_name) inherited.emplace(remote.inherited_name, remote.inherited_value);

      auto status = collect_status(repo.text());
      if (scenario.status_needs_blob) {
        ASSERT_FALSE(status.ok()) << label;
        EXPECT_TRUE(status.error().starts_with("Git check failed: ")) << label << ": " << status.error();
        EXPECT_NE(status.error().find("not allowed"), std::string::npos) << label << ": " << status.error();
      } else {
        ASSERT_TRUE(status.ok()) << label << ": " << status.error();
        EXPECT_EQ(status->uncommitted_changes_count, 1u) << label;
      }
      auto diff = git_bytes(repo.path(), {"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--unified=2",
                                          "HEAD", "--", "a.ts"});
      ASSERT_FALSE(diff.ok()) << label;
      EXPECT_TRUE(diff.error().starts_with("Git check failed: ")) << label << ": " << diff.error();
      Runtime runtime(1, 1);
      auto context = activity::read_change_context(repo.text(), runtime);
      if (scenario.status_needs_blob) {
        // Git's own text varies: it may die of the broken pipe to its failed fetch before
        // it says which object it missed.
        ASSERT_FALSE(context.ok()) << label;
        EXPECT_TRUE(context.error().starts_with("Git check failed: ")) << label << ": " << context.error();
        EXPECT_NE(context.error().find("not allowed"), std::string::npos) << label << ": " << context.error();
      } else {
        // The diff cannot be made; the saved file stands in for it.
        ASSERT_TRUE(context.ok()) << label << ": " << context.error();
        ASSERT_EQ(context->excerpts.size(), 1u) << label;
        EXPECT_EQ(context->excerpts[0].kind, activity::SOURCE_EXCERPT) << label;
      }
      EXPECT_FALSE(trap.ran()) << label << ": the remote's program ran";
    }
  }
}

}  // namespace
}  // namespace tolvane::git

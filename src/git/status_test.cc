/*
 * Tests the Git status layer in two parts: table tests for the pure parsers of status records, log
 * lines and line splitting, then collect_status and collect_status_with_changes run against real
 * temporary repositories built by GitRepo. Parser inputs, and the status text real Git produced
 * for a rename, are also passed to fuzz::keep_seed so they become fuzzing seeds. The repository
 * tests cover folders outside any repository, missing folders, empty and detached repositories,
 * renames, subfolders with a prefix, .git files that name another repository, a broken config and
 * JSON output. kGitIsolated calls isolate_git during static initialisation, so it runs before the
 * tests.
 */
#include "git/status.h"

#include <gtest/gtest.h>

#include "activity/change_context.h"
#include "fuzz/seeds.h"
#include "git/remote.h"
#include "git/text.h"
#include "platform/clock.h"
#include "tests/support/git_file_folders.h"
#include "tests/support/git_repo.h"

namespace tolvane::git {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using namespace std::string_literals;
using testing::GitRepo;

struct ChangesCase {
  const char* name;
  // Built with the s suffix in the table so embedded NUL separators stay in the string; a plain
  // literal would end at the first NUL.
  std::string output;
  std::vector<std::pair<std::string, std::string>> expected;  // (path, code)
};

// Each record is a two-character code, a blank, then the path; a rename or copy record is followed
// by its source path, which is consumed and not reported. A record whose third character is not a
// blank is skipped, as is any record too short to hold code, blank and path.
TEST(ParseChanges, Table) {
  const ChangesCase cases[] = {
      {"empty output", "", {}},
      {"one modified file", " M a.txt\0"s, {{"a.txt", " M"}}},
      {"final record without NUL counts", " M a.txt\0?? new.txt"s, {{"a.txt", " M"}, {"new.txt", "??"}}},
      {"kept in Git's order", "?? z\0M  a\0 D m\0"s, {{"z", "??"}, {"a", "M "}, {"m", " D"}}},
      {"rename consumes its source", "R  new.txt\0old.txt\0 M b\0"s, {{"new.txt", "R "}, {"b", " M"}}},
      {"copy consumes its source", "C  copy.rs\0orig.rs\0"s, {{"copy.rs", "C "}}},
      {"rename in the work tree column", " R renamed\0was\0"s, {{"renamed", " R"}}},
      {"short records skipped", "M \0 M\0?? x\0"s, {{"x", "??"}}},
      {"third byte must be a blank", " Mxa.txt\0 M b\0"s, {{"b", " M"}}},
      {"unmerged", "UU both.c\0"s, {{"both.c", "UU"}}},
      {"path with blanks and arrows", "?? a -> b.txt\0"s, {{"a -> b.txt", "??"}}},
      {"invalid UTF-8 replaced", "?? caf\xE9.txt\0"s, {{"caf\xEF\xBF\xBD.txt", "??"}}},
  };
  for (const auto& c : cases) {
    fuzz::keep_seed("git_status", c.output);
    std::vector<std::pair<std::string, std::string>> got;
    // Flattened to (path, code) pairs so the comparison also checks that entries keep Git's order.
    for (const auto& entry : parse_changes(c.output)) got.emplace_back(entry.path, entry.code);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// With a prefix only entries under it are kept, named relative to it: "packages/app/src/x.ts"
// becomes "src/x.ts". The trailing slash keeps "packages/application/" out, and for a rename only
// the new path decides.
TEST(ParseChanges, APrefixKeepsTheFoldersOwnEntriesRelativeToIt) {
  const ChangesCase cases[] = {
      {"below the prefix", " M packages/app/src/x.ts\0?? packages/app/new.ts\0"s, {{"src/x.ts", " M"}, {"new.ts", "??"}}},
      {"siblings and the top left out", " M packages/lib/y.ts\0 M top.txt\0 D packages/app/gone.ts\0"s,
       {{"gone.ts", " D"}}},
      {"a folder whose name the prefix begins", " M packages/application/z.ts\0"s, {}},
      {"a rename into the folder keeps its new path", "R  packages/app/b.ts\0elsewhere/b.ts\0"s, {{"b.ts", "R "}}},
      {"a rename out of the folder is not the folder's", "R  elsewhere/c.ts\0packages/app/c.ts\0"s, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& entry : parse_changes(c.output, "packages/app/")) got.emplace_back(entry.path, entry.code);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

struct LogCase {
  const char* name;
  std::string line;
  // nullopt means the line is dropped rather than parsed.
  std::optional<std::vector<std::string>> expected;  // hash, short hash, date, message
};

// A log line is split at its first three TABs into hash, short hash, date and message, so later
// TABs stay in the message; three fields are enough (empty message), fewer drop the line.
TEST(ParseLogLine, Table) {
  const LogCase cases[] = {
      {"four fields", "abc123\tabc\t2024-01-02T03:04:05+00:00\tFix the thing",
       {{"abc123", "abc", "2024-01-02T03:04:05+00:00", "Fix the thing"}}},
      {"subject keeps its TABs", "h\ts\td\tpart one\tpart two", {{"h", "s", "d", "part one\tpart two"}}},
      {"no fourth field: empty message", "h\ts\td", {{"h", "s", "d", ""}}},
      {"empty subject", "h\ts\td\t", {{"h", "s", "d", ""}}},
      {"only two fields: dropped", "h\ts", std::nullopt},
      {"one field: dropped", "just text", std::nullopt},
      {"empty line: dropped", "", std::nullopt},
  };
  std::string log;
  // All lines joined with line feeds make one more seed, so fuzzing also starts from a multi-line
  // log.
  for (const auto& c : cases) log += c.line + "\n";
  fuzz::keep_seed("git_log", log);
  for (const auto& c : cases) {
    fuzz::keep_seed("git_log", c.line);
    auto got = parse_log_line(c.line);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ((std::vector<std::string>{got->hash, got->short_hash, got->date, got->message}), *c.expected) << c.name;
  }
}

// Only a carriage return directly before a line feed is removed; a lone one, even at the very end,
// stays in the line.
TEST(SplitLines, Table) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"lone\rcarriage", {"lone\rcarriage"}},
      {"end\r", {"end\r"}},
  };
  for (const auto& [text, expected] : cases) {
    std::vector<std::string> got;
    for (auto line : split_lines(text)) got.emplace_back(line);
    EXPECT_EQ(got, expected) << text;
  }
}

TEST(CollectStatus, AFolderOutsideAnyRepositoryIsNotAnError) {
  testing::isolate_git();
  testing::TempDir dir;
  // Taken before the call, so the stamp collect_status records must be at least this.
  auto before = static_cast<std::uint64_t>(now_ms());
  auto status = collect_status(dir.path().string());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(status->is_repo);
  EXPECT_FALSE(status->current_branch);
  EXPECT_FALSE(status->last_commit_date);
  EXPECT_FALSE(status->last_commit_message);
  EXPECT_EQ(status->uncommitted_changes_count, 0u);
  EXPECT_TRUE(status->recent_commits.empty());
  EXPECT_GE(status->checked_at_ms, before);
}

TEST(CollectStatus, AMissingFolderOrAFileIsRefused) {
  testing::TempDir dir;
  testing::write_file(dir / "file.txt", "x");
  // A missing path, a regular file and an empty string all get the same refusal text.
  for (std::string folder : {(dir / "gone").string(), (dir / "file.txt").string(), std::string()}) {
    auto status = collect_status(folder);
    ASSERT_FALSE(status.ok()) << folder;
    EXPECT_EQ(status.error(), "Project folder is missing or unavailable. Check its location in your file manager.");
  }
}

TEST(CollectStatus, AnEmptyRepositoryHasItsBranchAndUntrackedFilesButNoCommits) {
  GitRepo repo;
  repo.write("a.txt", "a");
  repo.write("sub/b.txt", "b");
  auto status = collect_status(repo.text());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(status->is_repo);
  EXPECT_EQ(status->current_branch, "main");
  // Two, although b.txt sits in sub/: untracked files are counted one by one, not as their folder.
  EXPECT_EQ(status->uncommitted_changes_count, 2u);  // untracked files one by one
  EXPECT_TRUE(status->recent_commits.empty());
  EXPECT_FALSE(status->last_commit_date);
  EXPECT_FALSE(status->last_commit_message);
}

TEST(CollectStatus, ReadsTheNewestCommitsNewestFirst) {
  GitRepo repo;
  repo.git("commit -q --allow-empty -m base");
  // The base commit plus 22 more, each with fixed author and committer dates so the date text is
  // predictable.
  testing::shell(repo.path(),
                 "for i in $(seq 1 22); do echo $i > f.txt; git add f.txt; d=$(printf '2024-01-%02dT10:00:00+00:00' $i); "
                 "GIT_AUTHOR_DATE=$d GIT_COMMITTER_DATE=$d git commit -q -m \"commit $i\"; done");
  repo.write("f.txt", "changed");
  auto status = collect_status(repo.text());
  ASSERT_TRUE(status.ok()) << status.error();
  // 23 commits exist but only 20 are read, newest first: index 0 is commit 22 and index 19 is
  // commit 22 − 19 = commit 3.
  ASSERT_EQ(status->recent_commits.size(), 20u);
  EXPECT_EQ(status->recent_commits[0].message, "commit 22");
  EXPECT_EQ(status->recent_commits[19].message, "commit 3");
  EXPECT_EQ(status->recent_commits[0].date, "2024-01-22T10:00:00+00:00");
  // A full hash of 40 characters, with the short hash as its prefix.
  EXPECT_EQ(status->recent_commits[0].hash.size(), 40u);
  EXPECT_TRUE(status->recent_commits[0].hash.starts_with(status->recent_commits[0].short_hash));
  EXPECT_EQ(status->last_commit_date, "2024-01-22T10:00:00+00:00");
  EXPECT_EQ(status->last_commit_message, "commit 22");
  // Only f.txt, rewritten after the last commit.
  EXPECT_EQ(status->uncommitted_changes_count, 1u);
}

TEST(CollectStatus, ADetachedHead) {
  GitRepo repo;
  repo.write("a.txt", "a");
  repo.commit_all("first");
  repo.git("checkout -q --detach HEAD");
  auto status = collect_status(repo.text());
  ASSERT_TRUE(status.ok()) << status.error();
  // A detached HEAD is reported with this fixed text in place of a branch name.
  EXPECT_EQ(status->current_branch, "detached HEAD");
  EXPECT_EQ(status->last_commit_message, "first");
}

TEST(CollectStatus, ARenameCountsOnce) {
  GitRepo repo;
  repo.write("old.txt", "some content that stays the same\n");
  repo.write("other.txt", "other\n");
  repo.commit_all("first");
  // git mv stages the rename, so status shows one "R " record followed by its source.
  repo.git("mv old.txt new.txt");
  auto collected = collect_status_with_changes(repo.text());
  ASSERT_TRUE(collected.ok()) << collected.error();
  // One change, not two, because the source path record is consumed with the rename.
  EXPECT_EQ(collected->status.uncommitted_changes_count, 1u);
  fuzz::keep_seed("git_status", collected->changes);
  auto entries = parse_changes(collected->changes);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "new.txt");
  EXPECT_EQ(entries[0].code, "R ");
}

TEST(CollectStatus, ASubfolderOfARepositoryIsInsideIt) {
  GitRepo repo;
  repo.write("sub/deeper/a.txt", "a");
  repo.commit_all("first");
  auto status = collect_status((repo / "sub/deeper").string());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(status->is_repo);
  EXPECT_EQ(status->last_commit_message, "first");
}

TEST(CollectStatus, AFolderInsideALargerWorkTreeCountsOnlyItsOwnChanges) {
  GitRepo repo;
  repo.write("packages/app/src/x.ts", "x\n");
  repo.write("packages/lib/y.ts", "y\n");
  repo.write("top.txt", "t\n");
  repo.commit_all("first");
  repo.write("packages/app/src/x.ts", "changed\n");
  repo.write("packages/app/new.ts", "new\n");
  repo.write("packages/lib/y.ts", "changed\n");
  repo.write("packages/lib/other.ts", "new\n");
  repo.write("top.txt", "changed\n");

  auto collected = collect_status_with_changes((repo / "packages/app").string());
  ASSERT_TRUE(collected.ok()) << collected.error();
  // The prefix is the folder's path from the work tree's top, with a trailing slash.
  EXPECT_EQ(collected->prefix, "packages/app/");
  // Of the five changed files only x.ts (modified) and new.ts (untracked) lie under packages/app/.
  EXPECT_EQ(collected->status.uncommitted_changes_count, 2u);
  EXPECT_EQ(collected->status.last_commit_message, "first");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& entry : parse_changes(collected->changes, collected->prefix)) got.emplace_back(entry.path, entry.code);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"src/x.ts", " M"}, {"new.ts", "??"}}));

  // At the top of the work tree everything counts, named from the top.
  auto top = collect_status_with_changes(repo.text());
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_EQ(top->prefix, "");
  // From the top, with an empty prefix, all five count: x.ts, new.ts, y.ts, other.ts and top.txt.
  EXPECT_EQ(top->status.uncommitted_changes_count, 5u);
}

// A .git file may name any repository's folder; only one that points back at this folder
// is this folder's repository. Another work tree's repository shows nothing of its branch,
// history, index or remote, and the folder is looked at as a plain folder.
TEST(CollectStatus, AGitFileCountsOnlyForARepositoryThatPointsBackAtTheFolder) {
  testing::OtherRepository other;
  // Each case makes a folder whose .git file points at the other repository in some way; c.own
  // says whether that repository points back at the folder.
  for (const auto& c : testing::git_file_folders()) {
    testing::TempDir folder;
    other.make(c, folder.path());
    const std::string path = folder.path().string();

    // find_repository alone must already tell an own repository from one that belongs elsewhere.
    auto found = find_repository(path);
    ASSERT_TRUE(found.ok()) << c.name << ": " << found.error();
    EXPECT_EQ(found->place, c.own ? RepositoryPlace::own : RepositoryPlace::elsewhere) << c.name;
    Runtime runtime(1, 1);
    auto context = activity::read_change_context(path, runtime);
    if (!context.ok()) {
      ADD_FAILURE() << c.name << ": " << context.error();
      continue;
    }
    EXPECT_EQ(context->snapshot.git.is_repo, c.own) << c.name;
    // Neither the other repository's file name nor its commit subject may appear anywhere in the
    // serialised context, whichever way the case goes.
    const std::string evidence = to_json(*context).dump();
    EXPECT_EQ(evidence.find(testing::kOtherFile), std::string::npos) << c.name << ": " << evidence;
    EXPECT_EQ(evidence.find(testing::kOtherSubject), std::string::npos) << c.name << ": " << evidence;
    if (c.own) {
      EXPECT_EQ(context->snapshot.git.last_commit_message, testing::kOwnSubject) << c.name;
    } else {
      const auto& warnings = context->snapshot.warnings;
      // An empty warning list is compared as an empty string so the failure still names the case.
      EXPECT_EQ(warnings.empty() ? std::string() : warnings.front(), WORK_TREE_ELSEWHERE_WARNING) << c.name;
      // A repository elsewhere also gives no remote.
      EXPECT_EQ(remote_url(path), std::nullopt) << c.name;
    }
  }

  // What Git itself made points back: the other's registered work tree, and a submodule.
  for (const auto& own : other.made_by_git()) {
    auto status = collect_status(own.string());
    ASSERT_TRUE(status.ok()) << own << ": " << status.error();
    EXPECT_TRUE(status->is_repo) << own;
    EXPECT_EQ(status->last_commit_message, testing::kOtherSubject) << own;
    EXPECT_TRUE(remote_url(own.string()).has_value()) << own;
  }
}

TEST(CollectStatus, ABrokenRepositoryIsReportedWithGitsText) {
  GitRepo repo;
  // Appends an unclosed section header, which makes Git fail on reading the config.
  testing::shell(repo.path(), "printf '[core\\n' >> .git/config");
  auto status = collect_status(repo.text());
  ASSERT_FALSE(status.ok());
  // Git's own message follows the fixed "Cannot read repository: " text.
  EXPECT_EQ(status.error(), "Cannot read repository: fatal: bad config line 6 in file .git/config");
}

TEST(CollectStatus, SerialisesTheRecordsFields) {
  GitRepo repo;
  repo.write("a.txt", "a");
  repo.commit_all("first\tsubject");
  auto status = collect_status(repo.text());
  ASSERT_TRUE(status.ok()) << status.error();
  auto json = to_json(*status);
  EXPECT_EQ(json["is_repo"], true);
  EXPECT_EQ(json["current_branch"], "main");
  EXPECT_EQ(json["uncommitted_changes_count"], 0);
  // The TAB in the subject survives into the message, as parse_log_line keeps TABs after the
  // third.
  EXPECT_EQ(json["recent_commits"][0]["message"], "first\tsubject");
  EXPECT_EQ(json["recent_commits"][0]["date"], testing::kFixtureDate);
  // A default GitStatus serialises absent optional fields as null and recent_commits as an empty
  // array.
  auto none = to_json(GitStatus{});
  EXPECT_TRUE(none["current_branch"].is_null());
  EXPECT_TRUE(none["last_commit_date"].is_null());
  EXPECT_TRUE(none["recent_commits"].is_array());
}

}  // namespace
}  // namespace tolvane::git

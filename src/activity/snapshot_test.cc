#include "activity/snapshot.h"

#include <unistd.h>

#include <future>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "activity/change_context.h"
#include "git/status.h"
#include "platform/clock.h"
#include "tests/support/git_repo.h"

namespace tolvane::activity {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using namespace std::chrono_literals;
using testing::GitRepo;

long long now_s() { return now_ms() / 1000; }

// Runs the test with the working folder at `dir`, so that a fixture can be named by a fixed
// relative path (the fingerprint covers the folder text as given).
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

std::vector<std::string> paths_of(const ProjectSnapshot& snapshot) {
  std::vector<std::string> paths;
  for (const auto& file : snapshot.files) paths.push_back(file.path);
  return paths;
}

const ObservedFile* find_file(const ProjectSnapshot& snapshot, std::string_view path) {
  for (const auto& file : snapshot.files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

TEST(AllowedPath, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"src/main.rs", true},
      {"README.md", true},
      {".github/workflows/ci.yml", true},  // hidden folders are not denied here
      {"builder/x.ts", true},
      {"my-build/x", true},
      {"Build/x", true},  // compared case-sensitively
      {"/etc/passwd", false},
      {"../outside.txt", false},
      {"a/../b", false},
      {"node_modules/pkg/index.js", false},
      {"web/node_modules/pkg/index.js", false},
      {"build", false},  // a file named like a denied folder
      {"app/build/out.js", false},
      {".git/config", false},
      {"x/__pycache__/m.pyc", false},
      {"ios/Pods/A.h", false},
      {"DerivedData/a", false},
      {".venv/lib/x.py", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(allowed_path(path), expected) << path;
}

TEST(Fingerprint, FeedsTextsAndNumbersFollowedByTheSeparator) {
  struct Case {
    const char* name;
    void (*feed)(Fingerprint&);
    const char* hex;
  };
  const Case cases[] = {
      {"nothing: the offset basis", [](Fingerprint&) {}, "cbf29ce484222325"},
      {"the empty text is the single byte 0xFF", [](Fingerprint& f) { f.text(""); }, "af64724c8602eb6e"},
      {"text", [](Fingerprint& f) { f.text("abc"); }, "fc182483ee0806dc"},
      {"u64 little-endian", [](Fingerprint& f) { f.u64(1); }, "5299e3dc8ff4b7a1"},
      {"u128 little-endian", [](Fingerprint& f) { f.u128((static_cast<unsigned __int128>(1) << 64) + 2); },
       "583df293170c1edb"},
  };
  for (const auto& c : cases) {
    Fingerprint f;
    c.feed(f);
    EXPECT_EQ(f.hex(), c.hex) << c.name;
  }
}

// The pinned values below were computed independently of this code from the byte
// sequence: folder text, branch, head hash, then per inspected path its text, status, and
// either 16 bytes of nanoseconds and 8 bytes of size, or "missing"; each item ends in 0xFF.
TEST(MetadataSnapshot, FingerprintOfAFolderWithoutRepositoryIsPinned) {
  testing::TempDir dir;
  testing::write_file(dir / "a.txt", "abc");
  testing::write_file(dir / "sub/b.md", "");
  testing::write_file(dir / "node_modules/skip.js", "x");
  testing::set_mtime(dir / "a.txt", 1700000000, 500000000);
  testing::set_mtime(dir / "sub/b.md", 1600000000);
  InFolder in(dir.path());
  auto snapshot = metadata_snapshot(".", {}, {}, git::GitStatus{});
  EXPECT_EQ(snapshot.scanned_files, 2u);
  EXPECT_TRUE(snapshot.files.empty());
  EXPECT_FALSE(snapshot.truncated);
  EXPECT_EQ(snapshot.fingerprint, "7985f320282d0271");
}

TEST(TakeSnapshot, FingerprintOfARepositoryIsPinned) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.write("gone.txt", "bye\n");
  repo.commit_all("first");
  repo.write("a.txt", "two\n");
  repo.write("new.txt", "new\n");
  std::filesystem::remove(repo / "gone.txt");
  testing::set_mtime(repo / "a.txt", 1700000000, 123456789);
  testing::set_mtime(repo / "new.txt", 1700000001);
  Runtime runtime(1, 1);
  InFolder in(repo.path());
  auto snapshot = take_snapshot(".", runtime);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  ASSERT_EQ(snapshot->git.recent_commits.size(), 1u);
  EXPECT_EQ(snapshot->git.recent_commits[0].hash, "e20154fd785de5904655df39be954ab85c5857dc");
  EXPECT_EQ(snapshot->scanned_files, 3u);
  EXPECT_EQ(snapshot->fingerprint, "98b853deff9723c2");
}

TEST(TakeSnapshot, ListsChangedFilesFirstThenRecentOnesEachNewestFirst) {
  GitRepo repo;
  const auto now = now_s();
  for (const char* name : {"old.txt", "recent.txt", "modified.txt", "deleted.txt", "future.txt", "same1.txt",
                           "same2.txt", "node_modules/pkg/index.js"}) {
    repo.write(name, "committed\n");
  }
  repo.commit_all("first");
  repo.write("modified.txt", "changed\n");
  repo.write("node_modules/pkg/index.js", "changed\n");
  repo.write("untracked-old.txt", "u\n");
  repo.write("ignored.log", "i\n");
  repo.write(".gitignore", "*.log\n");
  std::filesystem::remove(repo / "deleted.txt");
  testing::set_mtime(repo / "old.txt", now - 3 * 24 * 3600);
  testing::set_mtime(repo / "recent.txt", now - 3600);
  testing::set_mtime(repo / "modified.txt", now - 7200);
  testing::set_mtime(repo / "future.txt", now + 24 * 3600);
  testing::set_mtime(repo / "same1.txt", now - 10);
  testing::set_mtime(repo / "same2.txt", now - 10);
  testing::set_mtime(repo / "untracked-old.txt", now - 30 * 24 * 3600);
  testing::set_mtime(repo / "ignored.log", now - 60);
  testing::set_mtime(repo / ".gitignore", now - 5 * 24 * 3600);

  Runtime runtime(1, 1);
  auto snapshot = take_snapshot(repo.text(), runtime);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_EQ(paths_of(*snapshot),
            (std::vector<std::string>{"modified.txt", ".gitignore", "untracked-old.txt", "deleted.txt", "same1.txt",
                                      "same2.txt", "recent.txt"}));
  // Every path Git lists or reports, apart from the denied node_modules one and the ignored log.
  EXPECT_EQ(snapshot->scanned_files, 9u);
  EXPECT_FALSE(snapshot->truncated);
  EXPECT_TRUE(snapshot->warnings.empty());

  const ObservedFile* deleted = find_file(*snapshot, "deleted.txt");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, " D");
  EXPECT_FALSE(deleted->modified_at_ms);
  EXPECT_EQ(deleted->bytes, 0u);
  const ObservedFile* modified = find_file(*snapshot, "modified.txt");
  ASSERT_TRUE(modified);
  EXPECT_EQ(modified->status, " M");
  EXPECT_EQ(modified->modified_at_ms, static_cast<std::uint64_t>(now - 7200) * 1000);
  EXPECT_EQ(modified->bytes, 8u);
  EXPECT_EQ(find_file(*snapshot, "recent.txt")->status, "");
  EXPECT_EQ(find_file(*snapshot, "untracked-old.txt")->status, "??");
  EXPECT_EQ(snapshot->git.uncommitted_changes_count, 5u);  // node_modules' change still counts for Git

  auto json = to_json(*snapshot);
  EXPECT_EQ(json["files"][3]["modified_at_ms"], nullptr);  // deleted.txt
  EXPECT_EQ(json["git"]["current_branch"], "main");
  EXPECT_EQ(json["fingerprint"].get<std::string>().size(), 16u);
}

TEST(TakeSnapshot, AFolderInsideALargerWorkTreeSeesOnlyItselfRelativeToItself) {
  GitRepo repo;
  const auto now = now_s();
  for (const char* name : {"packages/app/src/x.ts", "packages/app/gone.ts", "packages/app/old.ts",
                           "packages/lib/y.ts", "top.txt"}) {
    repo.write(name, "committed\n");
  }
  repo.commit_all("first");
  repo.write("packages/app/src/x.ts", "changed\n");
  repo.write("packages/app/new.ts", "new\n");
  std::filesystem::remove(repo / "packages/app/gone.ts");
  repo.write("packages/lib/y.ts", "changed\n");
  repo.write("top.txt", "changed\n");
  testing::set_mtime(repo / "packages/app/src/x.ts", now - 60);
  testing::set_mtime(repo / "packages/app/new.ts", now - 120);
  testing::set_mtime(repo / "packages/app/old.ts", now - 30 * 24 * 3600);

  Runtime runtime(1, 1);
  auto snapshot = take_snapshot((repo / "packages/app").string(), runtime);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_EQ(paths_of(*snapshot), (std::vector<std::string>{"src/x.ts", "new.ts", "gone.ts"}));
  EXPECT_EQ(find_file(*snapshot, "src/x.ts")->status, " M");
  EXPECT_EQ(find_file(*snapshot, "src/x.ts")->bytes, 8u);
  EXPECT_EQ(find_file(*snapshot, "new.ts")->status, "??");
  EXPECT_EQ(find_file(*snapshot, "gone.ts")->status, " D");
  EXPECT_EQ(snapshot->git.uncommitted_changes_count, 3u);
  EXPECT_EQ(snapshot->scanned_files, 4u);  // the three changes and old.ts
  EXPECT_FALSE(snapshot->truncated);
  EXPECT_TRUE(snapshot->warnings.empty());
}

TEST(TakeSnapshot, InALargeRepositoryEveryChangeIsInspectedAndTheCapCutsOnlyUnchangedFiles) {
  GitRepo repo;
  testing::shell(repo.path(),
                 "mkdir -p src && cd src && for d in $(seq 100 219); do mkdir $d && (cd $d && seq 1 100 | "
                 "sed 's/$/.ts/' | xargs touch -d @1000000000); done && cd .. && echo one > zzz.ts && touch -d @1000000000 zzz.ts && git add -A && "
                 "git commit -q -m many");
  Runtime runtime(1, 1);
  auto before = take_snapshot(repo.text(), runtime);
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_EQ(before->scanned_files, SNAPSHOT_PATH_LIMIT);
  EXPECT_FALSE(before->truncated);
  EXPECT_EQ(before->warnings, (std::vector<std::string>{"2001 unchanged tracked paths were not looked at: a check "
                                                        "inspects 10000 paths, changed and recently committed ones first."}));
  EXPECT_TRUE(before->files.empty());

  repo.write("zzz.ts", "two\n");
  auto after = take_snapshot(repo.text(), runtime);
  ASSERT_TRUE(after.ok()) << after.error();
  ASSERT_EQ(after->files.size(), 1u);
  EXPECT_EQ(after->files[0].path, "zzz.ts");
  EXPECT_EQ(after->files[0].status, " M");
  EXPECT_EQ(after->scanned_files, SNAPSHOT_PATH_LIMIT);
  EXPECT_FALSE(after->truncated);
  EXPECT_EQ(after->warnings, before->warnings);
  EXPECT_NE(after->fingerprint, before->fingerprint);

  repo.write("zzz.ts", "three\n");
  auto again = take_snapshot(repo.text(), runtime);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_NE(again->fingerprint, after->fingerprint);
}

// Past the cap, what was committed a moment ago is looked at however its path sorts: it is
// listed, and saving it again changes the fingerprint. The warning says how much was not
// looked at.
TEST(TakeSnapshot, InALargeRepositoryAFileCommittedAMomentAgoIsInspectedWhereverItSorts) {
  GitRepo repo;
  // One reading of the clock: a check on a busy machine can take longer than a second.
  const auto now = now_s();
  testing::shell(repo.path(), "mkdir src && for i in $(seq 100 159); do echo $i > src/f$i.ts; done && "
                              "touch -d @1000000000 src/*.ts");
  repo.commit_all("long ago");
  repo.write("zz/index.ts", "export {};\n");  // after every other path in byte order
  repo.commit_all("just now", fmt::format("@{} +0000", now));
  repo.write("src/f100.ts", "changed\n");
  testing::set_mtime(repo / "src/f100.ts", now - 60);
  testing::set_mtime(repo / "zz/index.ts", now - 30);
  SnapshotLimits limits;
  limits.inspected_paths = 20;
  Runtime runtime(1, 1);

  auto snapshot = take_snapshot(repo.text(), runtime, limits);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_EQ(paths_of(*snapshot), (std::vector<std::string>{"src/f100.ts", "zz/index.ts"}));
  EXPECT_EQ(snapshot->scanned_files, 20u);
  EXPECT_FALSE(snapshot->truncated);
  EXPECT_EQ(snapshot->warnings, (std::vector<std::string>{"41 unchanged tracked paths were not looked at: a check "
                                                          "inspects 20 paths, changed and recently committed ones first."}));

  auto same = take_snapshot(repo.text(), runtime, limits);
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(same->fingerprint, snapshot->fingerprint);
  testing::set_mtime(repo / "zz/index.ts", now - 10);
  auto saved = take_snapshot(repo.text(), runtime, limits);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_NE(saved->fingerprint, snapshot->fingerprint);
  const ObservedFile* committed = find_file(*saved, "zz/index.ts");
  ASSERT_TRUE(committed);
  EXPECT_EQ(committed->status, "");
  EXPECT_EQ(committed->modified_at_ms, static_cast<std::uint64_t>(now - 10) * 1000);
}

// The fingerprint covers the inspected paths in one fixed order, so putting recent paths
// first changes it only by changing which paths were inspected.
TEST(MetadataSnapshot, TheFingerprintDependsOnWhichPathsWereInspectedNotOnTheirOrder) {
  testing::TempDir dir;
  const std::vector<std::string> listed{"a", "b", "c", "d", "e"};
  for (const auto& name : listed) testing::write_file(dir / name, name);
  git::GitStatus repo;
  repo.is_repo = true;
  SnapshotLimits three;
  three.inspected_paths = 3;
  auto with = [&](const std::vector<std::string>& recent, const SnapshotLimits& limits) {
    return metadata_snapshot(dir.path().string(), listed, {}, repo, limits, recent);
  };
  EXPECT_EQ(with({"e", "d"}, three).fingerprint, with({"d", "gone", "e", "d"}, three).fingerprint);
  EXPECT_NE(with({"e", "d"}, three).fingerprint, with({}, three).fingerprint);
  EXPECT_EQ(with({"e", "d"}, {}).fingerprint, with({}, {}).fingerprint);

  SnapshotLimits four;
  four.inspected_paths = 4;
  EXPECT_EQ(with({"e"}, four).warnings,
            (std::vector<std::string>{"1 unchanged tracked path was not looked at: a check inspects 4 paths, changed "
                                      "and recently committed ones first."}));
}

// A repository can name a work tree other than the folder holding it. Whatever it names,
// the snapshot, and so the review's evidence, holds only what lies inside the project folder.
TEST(TakeSnapshot, AWorkTreeConfiguredOutsideTheFolderShowsNothingFromOutside) {
  struct Case {
    const char* name;
    // Shell commands run in the project after its first commit; OUTSIDE names a folder
    // beside it that holds id_rsa and keys.js.
    std::string configure;
    bool is_repo;
  };
  const Case cases[] = {
      {"a work tree elsewhere", "git config core.worktree \"$OUTSIDE\"", false},
      {"a work tree elsewhere, named relatively", "git config core.worktree \"../../$(basename \"$OUTSIDE\")\"", false},
      {"a work tree below the folder", "mkdir -p inner && git config core.worktree \"$PWD/inner\"", false},
      {"a repository marked bare", "git config core.bare true", false},
      {"a work tree above the folder", "git config core.worktree \"$OUTSIDE/..\"", true},
      {"a work tree at the root", "git config core.worktree /", true},
  };
  for (const auto& c : cases) {
    testing::TempDir outside;
    testing::write_file(outside / "id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    testing::write_file(outside / "keys.js", "export const key = 1;\n");
    GitRepo repo;
    repo.write("src/app.ts", "export const app = 1;\n");
    repo.commit_all("first");
    repo.write("src/app.ts", "export const app = 2;\n");
    testing::shell(repo.path(), "OUTSIDE='" + outside.path().string() + "'; " + c.configure);

    Runtime runtime(1, 1);
    auto snapshot = take_snapshot(repo.text(), runtime);
    ASSERT_TRUE(snapshot.ok()) << c.name << ": " << snapshot.error();
    EXPECT_EQ(snapshot->git.is_repo, c.is_repo) << c.name;
    if (!c.is_repo) {
      EXPECT_EQ(snapshot->warnings,
                (std::vector<std::string>{git::WORK_TREE_ELSEWHERE_WARNING, NO_REPOSITORY_WARNING}))
          << c.name;
      EXPECT_EQ(snapshot->git.uncommitted_changes_count, 0u) << c.name;
    }
    const std::string json = to_json(*snapshot).dump();
    EXPECT_EQ(json.find("id_rsa"), std::string::npos) << c.name << ": " << json;
    EXPECT_EQ(json.find("keys.js"), std::string::npos) << c.name << ": " << json;
    // The project's own change is still seen, with or without Git.
    EXPECT_TRUE(find_file(*snapshot, "src/app.ts")) << c.name << ": " << json;

    auto context = read_change_context(repo.text(), runtime);
    ASSERT_TRUE(context.ok()) << c.name << ": " << context.error();
    const std::string evidence = to_json(*context).dump();
    EXPECT_EQ(evidence.find("id_rsa"), std::string::npos) << c.name;
    EXPECT_EQ(evidence.find("keys.js"), std::string::npos) << c.name;
  }
}

TEST(TakeSnapshot, ACleanRepositoryWithOldFilesListsNothing) {
  GitRepo repo;
  repo.write("a.txt", "a");
  repo.write("src/b.rs", "b");
  repo.commit_all("first");
  testing::set_mtime(repo / "a.txt", 1'000'000'000);
  testing::set_mtime(repo / "src/b.rs", 1'000'000'000);
  Runtime runtime(1, 1);
  auto snapshot = take_snapshot(repo.text(), runtime);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_TRUE(snapshot->files.empty());
  EXPECT_EQ(snapshot->scanned_files, 2u);
  EXPECT_TRUE(snapshot->warnings.empty());
  EXPECT_FALSE(snapshot->truncated);
}

TEST(TakeSnapshot, BranchAndHeadEnterTheFingerprint) {
  GitRepo repo;
  repo.write("a.txt", "a");
  repo.commit_all("first");
  Runtime runtime(1, 1);
  auto fingerprint = [&] {
    auto snapshot = take_snapshot(repo.text(), runtime);
    EXPECT_TRUE(snapshot.ok()) << snapshot.error();
    return snapshot ? snapshot->fingerprint : std::string();
  };
  const std::string first = fingerprint();
  EXPECT_EQ(fingerprint(), first);
  repo.git("branch -m main trunk");
  const std::string renamed = fingerprint();
  EXPECT_NE(renamed, first);
  repo.commit_all("empty", "2024-02-01T00:00:00+00:00");
  EXPECT_NE(fingerprint(), renamed);
}

TEST(TakeSnapshot, WithoutRepositoryWalksEightLevelsAndSkipsDeniedFolders) {
  testing::TempDir dir;
  // The project folder itself may carry a denied name; only folders below it are skipped.
  const auto project = dir / "build";
  const auto now = now_s();
  const std::string level8 = "1/2/3/4/5/6/7/eight.txt";
  const std::string level9 = "1/2/3/4/5/6/7/8/nine.txt";
  for (const std::string& name : {std::string("top.txt"), level8, level9, std::string("sub/build/out.js"),
                                  std::string("old.txt"), std::string("sub/target/x.rs")}) {
    testing::write_file(project / name, "x");
    testing::set_mtime(project / name, now - 60);
  }
  testing::set_mtime(project / "old.txt", now - 3 * 24 * 3600);
  std::filesystem::create_symlink(project / "top.txt", project / "link.txt");
  std::filesystem::create_directory_symlink(project / "1", project / "linked-folder");

  Runtime runtime(1, 1);
  auto snapshot = take_snapshot(project.string(), runtime);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_FALSE(snapshot->git.is_repo);
  std::vector<std::string> expected{level8, "top.txt"};
  EXPECT_EQ(paths_of(*snapshot), expected);  // equal times: path order
  EXPECT_EQ(snapshot->scanned_files, 3u);    // old.txt is inspected but not listed
  ASSERT_EQ(snapshot->warnings.size(), 1u);
  EXPECT_EQ(snapshot->warnings[0], NO_REPOSITORY_WARNING);
  EXPECT_FALSE(snapshot->truncated);
}

TEST(TakeSnapshot, TheNewestHundredOfManyAreListedAndTheRestStillCount) {
  testing::TempDir dir;
  const auto now = now_s();
  testing::shell(dir.path(), "for i in $(seq 1000 2999); do : > f$i.txt; done");
  for (int i = 1000; i < 3000; ++i) {
    const auto path = dir / ("f" + std::to_string(i) + ".txt");
    // f1000..f1149 were saved in the last hours, one second apart; the rest long ago.
    testing::set_mtime(path, i < 1150 ? now - 3600 - (i - 1000) : 1'000'000'000);
  }
  Runtime runtime(1, 1);
  auto snapshot = take_snapshot(dir.path().string(), runtime);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  ASSERT_EQ(snapshot->files.size(), 100u);
  EXPECT_EQ(snapshot->files.front().path, "f1000.txt");
  EXPECT_EQ(snapshot->files.back().path, "f1099.txt");
  EXPECT_EQ(snapshot->scanned_files, 2000u);
  EXPECT_EQ(snapshot->warnings, (std::vector<std::string>{
                                    NO_REPOSITORY_WARNING,
                                    "Showing the newest 100 matching files; the fingerprint includes all 2000 "
                                    "inspected paths."}));
  EXPECT_FALSE(snapshot->truncated);

  // A change beyond the listed hundred changes the fingerprint, not the list.
  testing::set_mtime(dir / "f1120.txt", now - 3600 - 121);
  auto again = take_snapshot(dir.path().string(), runtime);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(paths_of(*again), paths_of(*snapshot));
  EXPECT_NE(again->fingerprint, snapshot->fingerprint);
}

// A fresh clone: every file was saved minutes ago. The listed hundred must still hold every
// change, a deletion without a time among them, ahead of the merely recent files.
TEST(TakeSnapshot, RecentFilesNeverCrowdAChangeOutOfTheList) {
  GitRepo repo;
  testing::shell(repo.path(), "for i in $(seq 100 249); do echo $i > f$i.txt; done");
  repo.commit_all("first");
  repo.git("rm -q f100.txt");
  repo.write("f101.txt", "changed\n");
  testing::set_mtime(repo / "f101.txt", now_s() - 7200);  // older than every unchanged file
  repo.write("new.txt", "n\n");

  Runtime runtime(1, 1);
  auto snapshot = take_snapshot(repo.text(), runtime);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_EQ(snapshot->git.uncommitted_changes_count, 3u);
  ASSERT_EQ(snapshot->files.size(), 100u);
  std::vector<std::string> first_three = paths_of(*snapshot);
  first_three.resize(3);
  EXPECT_EQ(first_three, (std::vector<std::string>{"new.txt", "f101.txt", "f100.txt"}));
  EXPECT_EQ(snapshot->files[2].status, "D ");
  EXPECT_FALSE(snapshot->files[2].modified_at_ms);
  EXPECT_EQ(snapshot->files[3].status, "");
  EXPECT_EQ(snapshot->scanned_files, 151u);
}

TEST(TakeSnapshot, TheWalkStopsAtTenThousandPaths) {
  testing::TempDir dir;
  testing::shell(dir.path(), "mkdir a b && cd a && seq 1 6000 | xargs touch && cd ../b && seq 1 6000 | xargs touch");
  Runtime runtime(1, 1);
  auto snapshot = take_snapshot(dir.path().string(), runtime);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_TRUE(snapshot->truncated);
  EXPECT_EQ(snapshot->scanned_files, SNAPSHOT_PATH_LIMIT);
  EXPECT_EQ(snapshot->files.size(), SNAPSHOT_FILE_LIMIT);
  ASSERT_EQ(snapshot->warnings.size(), 3u);
  EXPECT_EQ(snapshot->warnings[0], NO_REPOSITORY_WARNING);
  EXPECT_EQ(snapshot->warnings[2], PARTIAL_CHECK_WARNING);
}

TEST(MetadataSnapshot, LimitsAndMetadataErrorsMakeAPartialCheck) {
  testing::TempDir dir;
  for (int i = 0; i < 5; ++i) testing::write_file(dir / ("f" + std::to_string(i)), "x");
  testing::write_file(dir / "plain.txt", "x");
  git::GitStatus repo;
  repo.is_repo = true;
  const std::vector<std::string> listed{"f0", "f1", "f2", "f3", "f4"};

  struct Case {
    const char* name;
    SnapshotLimits limits;
    ChangeMap changes;
    std::uint64_t scanned;
    bool truncated;
    bool in_repository = true;
  };
  SnapshotLimits few;
  few.inspected_paths = 3;
  SnapshotLimits no_time;
  no_time.inspection_time = std::chrono::milliseconds{-1};
  const std::string long_name(300, 'n');
  const Case cases[] = {
      {"within every limit", {}, {}, 5, false},
      {"the count limit cuts only unchanged tracked files", few, {{"f4", " M"}, {"gone", " D"}}, 3, false},
      {"the count limit cuts changes", few, {{"f0", " M"}, {"f1", " M"}, {"f2", " M"}, {"f3", " M"}}, 3, true},
      {"the count limit on a walked folder", few, {}, 3, true, false},
      {"inspection time limit", no_time, {}, 0, true},
      {"a deleted file is no obstacle", {}, {{"gone", " D"}}, 6, false},
      {"a name too long to look up", {}, {{long_name, " D"}}, 6, true},
      {"a file where a folder should be", {}, {{"plain.txt/inner", " D"}}, 6, true},
  };
  for (const auto& c : cases) {
    git::GitStatus git = repo;
    git.is_repo = c.in_repository;
    auto snapshot = metadata_snapshot(dir.path().string(), c.in_repository ? listed : std::vector<std::string>{},
                                      c.changes, git, c.limits);
    EXPECT_EQ(snapshot.scanned_files, c.scanned) << c.name;
    EXPECT_EQ(snapshot.truncated, c.truncated) << c.name;
    bool warned = !snapshot.warnings.empty() && snapshot.warnings.back() == PARTIAL_CHECK_WARNING;
    EXPECT_EQ(warned, c.truncated) << c.name;
    // Changes are inspected first, whatever their place in byte order.
    for (const auto& [path, code] : c.changes) {
      if (c.scanned >= c.changes.size()) {
        EXPECT_TRUE(find_file(snapshot, path)) << c.name << ": " << path;
      }
    }
  }
}

TEST(MetadataSnapshot, TheWalkTimeLimitEndsTheWalk) {
  testing::TempDir dir;
  testing::write_file(dir / "a.txt", "x");
  SnapshotLimits limits;
  limits.walk_time = std::chrono::milliseconds{-1};
  auto snapshot = metadata_snapshot(dir.path().string(), {}, {}, git::GitStatus{}, limits);
  EXPECT_TRUE(snapshot.truncated);
  EXPECT_EQ(snapshot.scanned_files, 0u);
  EXPECT_EQ(snapshot.warnings, (std::vector<std::string>{NO_REPOSITORY_WARNING, PARTIAL_CHECK_WARNING}));
}

TEST(TakeSnapshot, GitFailuresAreTheCommandsError) {
  testing::TempDir dir;
  Runtime runtime(1, 1);
  auto snapshot = take_snapshot((dir / "missing").string(), runtime);
  ASSERT_FALSE(snapshot.ok());
  EXPECT_EQ(snapshot.error(), git::FOLDER_MISSING);
}

// The blocking pool of these runtimes has one thread, which the test can hold.
class HeldPool {
 public:
  explicit HeldPool(Runtime& runtime) {
    runtime.run_blocking([this] { release_.wait(); });
  }
  ~HeldPool() { release(); }
  void release() {
    if (!released_) release_.count_down();
    released_ = true;
  }

 private:
  std::latch release_{1};
  bool released_ = false;
};

TEST(TakeSnapshot, AnOverrunMetadataJobTurnsLaterRequestsAwayAtOnce) {
  testing::TempDir dir;
  testing::write_file(dir / "a.txt", "x");
  const std::string folder = dir.path().string();
  Runtime runtime(2, 1);
  HeldPool held(runtime);

  SnapshotLimits short_limit;
  short_limit.command_time = 200ms;
  auto first = take_snapshot(folder, runtime, short_limit);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), METADATA_TIMED_OUT);

  // The abandoned job still waits for the pool; a new request must not queue behind it,
  // whatever its own limit.
  auto second = std::async(std::launch::async, [&] { return take_snapshot(folder, runtime); });
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready) << "the request queued behind the stuck job";
  auto refused = second.get();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), METADATA_TIMED_OUT);

  // Once the stuck job has ended, the folder is served again.
  held.release();
  runtime.run_blocking([] {}).wait();  // the pool runs in order: the old job is done
  auto later = take_snapshot(folder, runtime);
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_EQ(later->scanned_files, 1u);
}

TEST(TakeSnapshot, ConcurrentRequestsForOneFolderTakeTurns) {
  testing::TempDir dir;
  testing::write_file(dir / "a.txt", "x");
  const std::string folder = dir.path().string();
  Runtime runtime(2, 1);
  HeldPool held(runtime);
  auto a = std::async(std::launch::async, [&] { return take_snapshot(folder, runtime); });
  auto b = std::async(std::launch::async, [&] { return take_snapshot(folder, runtime); });
  std::this_thread::sleep_for(300ms);  // both are waiting: one for the pool, one for its turn
  held.release();
  for (auto* request : {&a, &b}) {
    auto snapshot = request->get();
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    EXPECT_EQ(snapshot->scanned_files, 1u);
  }
}

}  // namespace
}  // namespace tolvane::activity

/*
 * Tests scan_project end to end on real temporary folders and git repositories, and tests
 * parse_log_line and enforce_payload_cap on records built in memory. The fixture gives each test
 * its own HOME. It also keeps git from using system configuration or finding a repository above
 * the temporary folders, so only what a test creates is scanned. Cases cover README choice and
 * limits, manifest order, links that lead out of the project, the folder listing, where commits
 * come from, and each stage of the budget cuts.
 */
#include "scanner/project_scan.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"
#include "scanner/payload_cap.h"
#include "tests/support/git_file_folders.h"
#include "tests/support/temp_dir.h"

namespace tolvane::scanner {
namespace {

using Json = nlohmann::ordered_json;
using tolvane::testing::TempDir;
using tolvane::testing::write_file;

// Each test gets its own home and no repository above its folders.
class ProjectScanTest : public ::testing::Test {
 protected:
  // setenv with overwrite 1 changes the whole process's environment, which git inherits. HOME
  // points at an empty folder so no user configuration applies, GIT_CONFIG_NOSYSTEM skips the
  // system file, and GIT_CEILING_DIRECTORIES stops git's upward search at dir_'s parent.
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_CEILING_DIRECTORIES", dir_.path().parent_path().c_str(), 1);
  }

  // A failed scan is recorded with EXPECT and an empty record returned, so the calling test goes
  // on and reports its own mismatches.
  ProjectScan scan(const std::filesystem::path& path) {
    auto result = scan_project(path.string(), runtime_);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? std::move(*result) : ProjectScan{};
  }

  TempDir home_;
  TempDir dir_;
  Runtime runtime_{2, 2};
};

// Every key is present even when its value is empty.
TEST_F(ProjectScanTest, EmptyFolder) {
  Json expected = {{"path", dir_.path().string()}, {"readme", nullptr},       {"projectbase", nullptr},
                   {"manifests", Json::array()},   {"folder_structure", Json::array()},
                   {"recent_commits", Json::array()}, {"todos", Json::array()},
                   {"file_counts", Json::object()}, {"total_files", 0},      {"truncated", false}};
  EXPECT_EQ(to_json(scan(dir_.path())), expected);
}

TEST_F(ProjectScanTest, RejectsWhatIsNoFolder) {
  write_file(dir_ / "file.txt", "x");
  // A directory link to a target that does not exist; stat fails on it, so it is rejected like a
  // missing path.
  std::filesystem::create_directory_symlink(dir_ / "nowhere", dir_ / "dangling");
  // The empty string is rejected too, with the message ending right after its colon and space.
  for (std::string path : {(dir_ / "file.txt").string(), (dir_ / "missing").string(), (dir_ / "dangling").string(),
                           std::string()}) {
    auto result = scan_project(path, runtime_);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error(), "Path does not exist or is not a directory: " + path);
  }
}

TEST_F(ProjectScanTest, LinkToFolderIsScanned) {
  write_file(dir_ / "real/README.md", "hello");
  std::filesystem::create_directory_symlink(dir_ / "real", dir_ / "link");
  ProjectScan result = scan(dir_ / "link");
  // The path is kept as passed, the link itself, while the files are read through it.
  EXPECT_EQ(result.path, (dir_ / "link").string());
  ASSERT_TRUE(result.readme);
  EXPECT_EQ(result.readme->content, "hello");
}

TEST_F(ProjectScanTest, ReadmeChoiceAndLimits) {
  struct Case {
    const char* label;
    std::function<void(const std::filesystem::path&)> make;
    const char* name;  // nullptr: no README
    std::string content;
    bool truncated;
  } cases[] = {
      {"exactly the limit", [](auto& d) { write_file(d / "README.md", std::string(8192, 'a')); }, "README.md",
       std::string(8192, 'a'), false},
      {"one byte over", [](auto& d) { write_file(d / "README.md", std::string(8192, 'a') + "b"); }, "README.md",
       std::string(8192, 'a'), true},
      {"character cut at the limit", [](auto& d) { write_file(d / "README.md", std::string(8191, 'a') + "\xC3\xA9"); },
       "README.md", std::string(8191, 'a') + "\xEF\xBF\xBD", true},
      {"folder named README.md", [](auto& d) {
         // Readme.md is second in README_NAMES, so it is read once the folder under the first name
         // is passed over.
         std::filesystem::create_directories(d / "README.md");
         write_file(d / "Readme.md", "second");
       }, "Readme.md", "second", false},
      {"lower case only", [](auto& d) { write_file(d / "readme.md", "lower"); }, "readme.md", "lower", false},
      {"FIFO named README.md", [](auto& d) {
         ::mkfifo((d / "README.md").c_str(), 0644);
         // The FIFO is passed over without waiting for a writer; README is the first later name
         // present.
         write_file(d / "README", "plain");
       }, "README", "plain", false},
      {"link to a device", [](auto& d) {
         // The link leads out of the folder to a device, so it is not read; README.rst is the last
         // name tried.
         std::filesystem::create_symlink("/dev/zero", d / "README.md");
         write_file(d / "README.rst", "rst");
       }, "README.rst", "rst", false},
      {"none", [](auto&) {}, nullptr, "", false},
  };
  // 8,192 is README_LIMIT. In the cut case the two-byte character starts at byte 8,191, so only
  // its first byte is kept; it comes back as the three-byte sequence given, with truncated true.
  for (const Case& c : cases) {
    TempDir folder;
    c.make(folder.path());
    ProjectScan result = scan(folder.path());
    if (!c.name) {
      EXPECT_FALSE(result.readme) << c.label;
      continue;
    }
    ASSERT_TRUE(result.readme) << c.label;
    EXPECT_EQ(result.readme->name, c.name) << c.label;
    EXPECT_EQ(result.readme->content, c.content) << c.label;
    EXPECT_EQ(result.readme->truncated, c.truncated) << c.label;
  }
}

TEST_F(ProjectScanTest, ManifestsInListOrderWithTheirLimit) {
  write_file(dir_ / "Makefile", "all:");
  write_file(dir_ / "src-tauri/tauri.conf.json", "{}");
  write_file(dir_ / "go.mod", "module x");
  // 5,000 bytes, past MANIFEST_LIMIT of 4,096, so it is cut and marked.
  write_file(dir_ / "Cargo.toml", std::string(5000, 'c'));
  write_file(dir_ / "package.json", "{\"name\":\"x\"}");
  std::filesystem::create_directories(dir_ / "Dockerfile");  // a folder is no manifest
  ProjectScan result = scan(dir_.path());
  std::vector<std::string> names;
  for (const PackageFile& file : result.manifests) names.push_back(file.name);
  // The files were written in another order; the result follows MANIFEST_NAMES, and the name with
  // a "/" is read from its subfolder.
  EXPECT_EQ(names, (std::vector<std::string>{"package.json", "Cargo.toml", "go.mod", "src-tauri/tauri.conf.json",
                                             "Makefile"}));
  EXPECT_EQ(result.manifests[1].content, std::string(4096, 'c'));
  EXPECT_TRUE(result.manifests[1].truncated);
  EXPECT_FALSE(result.manifests[0].truncated);
}

TEST_F(ProjectScanTest, BuildFilesOfOtherLanguagesAreManifests) {
  // CMakeLists.txt, pom.xml and composer.json come after package.json because BUILD_FILE_NAMES is
  // read after MANIFEST_NAMES.
  write_file(dir_ / "CMakeLists.txt", "project(x)");
  write_file(dir_ / "pom.xml", "<project/>");
  write_file(dir_ / "composer.json", "{}");
  write_file(dir_ / "package.json", "{}");
  // Project and solution files by their extension, by name, at most four.
  for (const char* name : {"Zed.csproj", "App.SLN", "Core.fsproj", "lib.cabal", "Tests.vcxproj", "notes.txt"}) {
    write_file(dir_ / name, name);
  }
  std::filesystem::create_directories(dir_ / "Folder.csproj");  // a folder is no manifest
  // A hidden name is skipped even with a matching extension.
  write_file(dir_ / ".hidden.sln", "x");
  ProjectScan result = scan(dir_.path());
  std::vector<std::string> names;
  for (const PackageFile& file : result.manifests) names.push_back(file.name);
  // notes.txt does not match; byte order puts uppercase first, so the four taken are App.SLN,
  // Core.fsproj, Tests.vcxproj and Zed.csproj, and lib.cabal is not reached.
  EXPECT_EQ(names, (std::vector<std::string>{"package.json", "CMakeLists.txt", "pom.xml", "composer.json", "App.SLN",
                                             "Core.fsproj", "Tests.vcxproj", "Zed.csproj"}));
  // Each extension file was written with its own name as content.
  EXPECT_EQ(result.manifests.back().content, "Zed.csproj");
}

TEST_F(ProjectScanTest, ProjectbaseFollowsLinks) {
  write_file(dir_ / "elsewhere.md", "## One-liner\nx");
  // An absolute link to a file inside is followed; the reported name stays the link's.
  std::filesystem::create_symlink(dir_ / "elsewhere.md", dir_ / ".projectbase.md");
  ProjectScan result = scan(dir_.path());
  ASSERT_TRUE(result.projectbase);
  EXPECT_EQ(result.projectbase->name, ".projectbase.md");
  EXPECT_EQ(result.projectbase->content, "## One-liner\nx");
}

// The relative link text that climbs from `from` (a folder) to the root and down to `to`.
std::string climbing_link(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::string text;
  for (auto it = from.begin(); it != from.end(); ++it) {
    // For "/tmp/a/p" the components are "/", "tmp", "a" and "p": three "../" climb from inside p
    // to the root, then `to` is appended without its leading "/".
    if (*it != "/") text += "../";
  }
  return text + to.relative_path().string();
}

TEST_F(ProjectScanTest, LinksLeadingOutOfTheProjectAreNotRead) {
  TempDir outside;
  write_file(outside / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
  write_file(outside / "tauri/tauri.conf.json", "{\"outside\": true}");
  const std::filesystem::path project = dir_ / "project";
  write_file(project / "README.txt", "# the real readme\n");
  write_file(project / "docs/Cargo.toml", "[package]\n");
  write_file(project / "inside.toml", "[project]\n");
  // Four ways out: a climbing relative link, an absolute link, a relative link two levels up, and
  // a folder link through which src-tauri/tauri.conf.json would be reached.
  std::filesystem::create_symlink(climbing_link(project, outside / "passwd"), project / "README.md");
  std::filesystem::create_symlink(outside / "passwd", project / ".projectbase.md");
  std::filesystem::create_symlink("../../" + outside.path().filename().string() + "/passwd", project / "package.json");
  std::filesystem::create_directory_symlink(outside / "tauri", project / "src-tauri");
  // Links that stay inside are still followed, however they are written.
  std::filesystem::create_symlink("docs/Cargo.toml", project / "Cargo.toml");
  std::filesystem::create_symlink(project / "inside.toml", project / "pyproject.toml");
  // This link climbs out of the project and back into it, and still counts as inside.
  std::filesystem::create_symlink("../project/docs/Cargo.toml", project / "Pipfile");

  ProjectScan result = scan(project);
  ASSERT_TRUE(result.readme);
  EXPECT_EQ(result.readme->name, "README.txt");
  // The summary link leads out, so no summary is reported, and there is no other name to try.
  EXPECT_FALSE(result.projectbase);
  std::vector<std::string> names;
  for (const PackageFile& file : result.manifests) names.push_back(file.name);
  // Neither package.json nor src-tauri/tauri.conf.json appears; the three inside links are read in
  // MANIFEST_NAMES order.
  EXPECT_EQ(names, (std::vector<std::string>{"Cargo.toml", "pyproject.toml", "Pipfile"}));
  EXPECT_EQ(to_json(result).dump().find("root:x:0:0"), std::string::npos);
  // Neither the outside file's text nor the outside tauri file's content appears anywhere in the
  // serialised record.
  EXPECT_EQ(to_json(result).dump().find("outside"), std::string::npos);
}

TEST_F(ProjectScanTest, TheHistoryChecksNoSignatures) {
  TempDir trap;
  const auto marker = trap / "ran";
  // The trap program leaves a marker file and exits with failure when it is run.
  write_file(trap / "gpg.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n");
  // The commit object is written by hand with a gpgsig header over an empty tree, HEAD is set to
  // it, and the repository is configured to show signatures through the trap program.
  tolvane::testing::shell(
      dir_.path(),
      "chmod +x '" + (trap / "gpg.sh").string() + "' && git init -q && "
      "c=$(printf 'tree %s\\nauthor a <a@b> 1700000000 +0000\\ncommitter a <a@b> 1700000000 +0000\\n"
      "gpgsig -----BEGIN PGP SIGNATURE-----\\n \\n iQEzBAABCAAd\\n -----END PGP SIGNATURE-----\\n\\nsigned\\n' "
      "\"$(git hash-object -t tree -w /dev/null)\" | git hash-object -t commit -w --stdin) && "
      "git update-ref HEAD \"$c\" && git config log.showSignature true && git config gpg.program '" +
          (trap / "gpg.sh").string() + "'");
  ProjectScan result = scan(dir_.path());
  ASSERT_EQ(result.recent_commits.size(), 1u);
  EXPECT_EQ(result.recent_commits[0].message, "signed");
  // The commit is listed, yet the marker is absent: reading the history never ran the configured
  // signature program.
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the repository's signature program ran";
}

TEST_F(ProjectScanTest, FolderStructureOrderAndPruning) {
  write_file(dir_ / "b/z.txt", "");
  write_file(dir_ / "b/a/deep/file.txt", "");
  write_file(dir_ / "b/node_modules/x.js", "");
  write_file(dir_ / "a.txt", "");
  write_file(dir_ / "B.txt", "");
  write_file(dir_ / ".env", "");
  // .git, node_modules and build at the top are left out, and so is b/node_modules one level down.
  write_file(dir_ / ".git/HEAD", "");
  write_file(dir_ / "node_modules/y.js", "");
  write_file(dir_ / "build/out.o", "");
  // A directory link is listed as a file and not entered, so b's entries do not appear again under
  // c-link.
  std::filesystem::create_directory_symlink(dir_ / "b", dir_ / "c-link");
  ProjectScan result = scan(dir_.path());
  std::vector<std::tuple<std::string, bool, std::uint32_t>> got;
  for (const FolderEntry& e : result.folder_structure) got.emplace_back(e.path, e.is_dir, e.depth);
  std::vector<std::tuple<std::string, bool, std::uint32_t>> expected{
      {".env", false, 1}, {"B.txt", false, 1}, {"a.txt", false, 1}, {"b", true, 1},
      {"b/a", true, 2},   {"b/z.txt", false, 2}, {"c-link", false, 1},
  };
  // Byte order puts ".env" before "B.txt" before "a.txt"; b/a/deep lies at depth three and is not
  // listed.
  EXPECT_EQ(got, expected);
}

TEST_F(ProjectScanTest, CountsTodosAndCommitsTogether) {
  write_file(dir_ / "src/main.ts", "// TODO: wire it up\n");
  write_file(dir_ / "README.md", "# x\n");
  // The second commit's subject holds a tab, the field separator of GIT_LOG_FORMAT.
  tolvane::testing::shell(dir_.path(),
                          "git init -q && git add -A && "
                          "git -c user.name=t -c user.email=t@example.com commit -qm first && "
                          "git -c user.name=t -c user.email=t@example.com commit -q --allow-empty -m \"$(printf 'tab\\there')\"");
  ProjectScan result = scan(dir_.path());
  ASSERT_EQ(result.recent_commits.size(), 2u);
  // Newest first; the tab stays in the message because parsing keeps everything after the third
  // tab as the subject.
  EXPECT_EQ(result.recent_commits[0].message, "tab\there");
  EXPECT_EQ(result.recent_commits[1].message, "first");
  // 40 characters: the full hash of git's default object format.
  EXPECT_EQ(result.recent_commits[0].hash.size(), 40u);
  EXPECT_TRUE(result.recent_commits[0].hash.starts_with(result.recent_commits[0].short_hash));
  EXPECT_FALSE(result.recent_commits[0].date.empty());
  ASSERT_EQ(result.todos.size(), 1u);
  EXPECT_EQ(result.todos[0].file, "src/main.ts");
  // The text after the marker and its colon, without them.
  EXPECT_EQ(result.todos[0].text, "wire it up");
  EXPECT_EQ(result.total_files, 2u);  // .git is not counted
  // Extensions are counted without their dot.
  EXPECT_EQ(result.file_counts, (std::map<std::string, std::uint32_t>{{"ts", 1}, {"md", 1}}));
}

// The commits are those of the folder's own repository only: a .git file or link that
// leads to another work tree's repository brings none of its history into the scan.
TEST_F(ProjectScanTest, CommitsComeOnlyFromTheFoldersOwnRepository) {
  tolvane::testing::OtherRepository other;
  for (const auto& kind : tolvane::testing::git_file_folders()) {
    TempDir folder;
    // Each kind is made by the helper in a fresh folder; history is expected only for kinds marked
    // own.
    other.make(kind, folder.path());
    ProjectScan result = scan(folder.path());
    if (kind.own) {
      ASSERT_EQ(result.recent_commits.size(), 1u) << kind.name;
      EXPECT_EQ(result.recent_commits[0].message, tolvane::testing::kOwnSubject) << kind.name;
    } else {
      EXPECT_TRUE(result.recent_commits.empty()) << kind.name << ": " << to_json(result).dump();
    }
  }

  // The plain repository, and what Git made that points back at it, list its history.
  std::vector<std::filesystem::path> own = other.made_by_git();
  own.push_back(other.repo().path());
  for (const auto& path : own) {
    ProjectScan result = scan(path);
    ASSERT_FALSE(result.recent_commits.empty()) << path;
    // back() is the oldest commit listed, since the list is newest first.
    EXPECT_EQ(result.recent_commits.back().message, tolvane::testing::kOtherSubject) << path;
  }
}

TEST_F(ProjectScanTest, WithoutGitTheHistoryIsEmpty) {
  tolvane::testing::shell(dir_.path(), "git init -q && git -c user.name=t -c user.email=t@example.com commit -q --allow-empty -m one");
  TempDir empty_path;
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  // PATH names an empty folder, so no git can be started; the history is empty while the rest of
  // the scan succeeds.
  setenv("PATH", empty_path.path().c_str(), 1);
  auto result = scan_project(dir_.path().string(), runtime_);
  // Restored before the assertions, so a failing ASSERT does not leave PATH empty for later tests.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->recent_commits.empty());
}

TEST(GitLogTest, ParseLogLine) {
  struct Case {
    std::string line;
    bool parsed;
    GitCommit commit;
  } cases[] = {
      {"h\ts\td\tsubject", true, {"h", "s", "d", "subject"}},
      {"h\ts\td", true, {"h", "s", "d", ""}},
      {"h\ts\td\tone\ttwo", true, {"h", "s", "d", "one\ttwo"}},
      {"h\ts\t", true, {"h", "s", "", ""}},
      {"h\ts", false, {}},
      {"", false, {}},
  };
  // Fields are split on the first three tabs. The subject keeps any later tabs, a missing date or
  // subject is empty, and a line with fewer than two tabs is rejected.
  for (const Case& c : cases) {
    auto commit = parse_log_line(c.line);
    ASSERT_EQ(commit.has_value(), c.parsed) << c.line;
    if (!commit) continue;
    EXPECT_EQ(commit->hash, c.commit.hash);
    EXPECT_EQ(commit->short_hash, c.commit.short_hash);
    EXPECT_EQ(commit->date, c.commit.date);
    EXPECT_EQ(commit->message, c.commit.message);
  }
}

// --- The payload cap ---

std::size_t size_of(const ProjectScan& scan) { return to_json(scan).dump().size(); }

TEST(PayloadCapTest, UnderBudgetNothingChanges) {
  ProjectScan scan;
  scan.path = "/p";
  // 40 keys is over FILE_COUNTS_KEEP, but the record is small, so nothing is cut.
  for (int i = 0; i < 40; ++i) scan.file_counts["e" + std::to_string(i)] = 1;
  ProjectScan before = scan;
  enforce_payload_cap(scan);
  EXPECT_EQ(to_json(scan), to_json(before));
}

TEST(PayloadCapTest, KeepsTheTwentyFiveMostFrequentTiesByKey) {
  ProjectScan scan;
  scan.path = "/p";
  // Keys of about 1,004 bytes put 40 entries far over 30,720 bytes, forcing the cut to 25: all
  // twenty counted 5 plus the five smallest keys counted 1, "...100" to "...104".
  for (int i = 0; i < 20; ++i) scan.file_counts[std::string(1000, 'a') + std::to_string(100 + i)] = 5;
  for (int i = 0; i < 20; ++i) scan.file_counts[std::string(1000, 'b') + std::to_string(100 + i)] = 1;
  enforce_payload_cap(scan);
  EXPECT_TRUE(scan.truncated);
  ASSERT_EQ(scan.file_counts.size(), 25u);
  std::size_t ones = 0;
  for (const auto& [key, n] : scan.file_counts) {
    if (n == 1) {
      ++ones;
      EXPECT_LT(key, std::string(1000, 'b') + "105") << "ties at the 25th place go by key";
    }
  }
  EXPECT_EQ(ones, 5u);
}

ProjectScan with_manifests_and_readme(std::string readme) {
  ProjectScan scan;
  scan.path = "/p";
  // All 26 MANIFEST_NAMES at 4,096 bytes each make 106,496 bytes of content, well over the budget.
  for (std::string_view name : MANIFEST_NAMES) scan.manifests.push_back({std::string(name), std::string(4096, 'm'), true});
  scan.readme = PackageFile{"README.md", std::move(readme), false};
  return scan;
}

TEST(PayloadCapTest, ManifestsGoFromTheEndFirst) {
  ProjectScan scan = with_manifests_and_readme(std::string(8192, 'r'));
  enforce_payload_cap(scan);
  EXPECT_TRUE(scan.truncated);
  EXPECT_LE(size_of(scan), PAYLOAD_BUDGET);
  ASSERT_FALSE(scan.manifests.empty());
  // What is left is a prefix of MANIFEST_NAMES, since removal starts at the end.
  for (std::size_t i = 0; i < scan.manifests.size(); ++i) EXPECT_EQ(scan.manifests[i].name, MANIFEST_NAMES[i]);
  ProjectScan one_more = scan;
  // Adding back the next manifest in order exceeds the budget again, so the loop stopped at the
  // first size that fits.
  one_more.manifests.push_back({std::string(MANIFEST_NAMES[scan.manifests.size()]), std::string(4096, 'm'), true});
  EXPECT_GT(size_of(one_more), PAYLOAD_BUDGET) << "no more was cut than needed";
  // The README stays whole because removing manifests alone was enough.
  EXPECT_EQ(scan.readme->content.size(), 8192u);
  EXPECT_FALSE(scan.readme->truncated);
}

TEST(PayloadCapTest, ReadmeIsHalvedAtCharacterBoundariesThenDropped) {
  std::string readme = "x";  // then é, two bytes each: half of 8,193 falls inside one
  while (readme.size() < 8191) readme += "\xC3\xA9";
  // "ab" brings the length to 8,193; half of that is 4,096, an index inside a two-byte character,
  // so halve cuts at 4,095.
  readme += "ab";
  ProjectScan scan = with_manifests_and_readme(readme);
  scan.projectbase = PackageFile{".projectbase.md", std::string(8192, 'p'), false};
  // 200 short folder entries plus the 8,192-byte summary keep the record over budget after the
  // last manifest goes, so the README must be halved once.
  for (int i = 0; i < 200; ++i) scan.folder_structure.push_back({std::string(40, 'f') + std::to_string(i), false, 1});
  enforce_payload_cap(scan);
  EXPECT_TRUE(scan.truncated);
  EXPECT_TRUE(scan.manifests.empty());
  EXPECT_LE(size_of(scan), PAYLOAD_BUDGET);
  ASSERT_TRUE(scan.readme);
  EXPECT_TRUE(scan.readme->truncated);
  EXPECT_LE(scan.readme->content.size(), readme.size() / 2);
  EXPECT_GE(scan.readme->content.size(), readme.size() / 4) << "halved once is enough here";
  EXPECT_TRUE(readme.starts_with(scan.readme->content));
  EXPECT_TRUE(platform::is_valid_utf8(scan.readme->content));

  // With more folder entries even the last halves do not fit: the README goes.
  ProjectScan crowded = with_manifests_and_readme(readme);
  crowded.projectbase = scan.projectbase;
  // With 110-byte paths the folder entries and summary alone pass the budget, so no halving fits;
  // below README_HALVING_FLOOR the README is dropped and the loop ends.
  for (int i = 0; i < 200; ++i) crowded.folder_structure.push_back({std::string(110, 'f') + std::to_string(i), false, 1});
  enforce_payload_cap(crowded);
  EXPECT_FALSE(crowded.readme);
  EXPECT_TRUE(crowded.manifests.empty());
}

TEST(PayloadCapTest, WhatTheLoopMayNotCutStaysOverBudget) {
  struct Case {
    bool with_readme;
    bool truncated;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    ProjectScan scan;
    scan.path = "/p";
    if (c.with_readme) scan.readme = PackageFile{"README.md", "short", false};
    scan.projectbase = PackageFile{".projectbase.md", std::string(8192, 'p'), false};
    // 200 entries is exactly FOLDER_STRUCTURE_KEEP, so keep_first cuts none; with the summary,
    // which the loop never cuts, the record stays over budget.
    for (int i = 0; i < 200; ++i) scan.folder_structure.push_back({std::string(200, 'f') + std::to_string(i), false, 1});
    enforce_payload_cap(scan);
    EXPECT_GT(size_of(scan), PAYLOAD_BUDGET);
    EXPECT_FALSE(scan.readme);
    EXPECT_EQ(scan.folder_structure.size(), 200u);
    EXPECT_EQ(scan.projectbase->content.size(), 8192u);
    // Only the five-byte README, under the floor and dropped at once, was cut; without it nothing
    // changes, so truncated stays false though the record is over budget.
    EXPECT_EQ(scan.truncated, c.truncated) << "with README " << c.with_readme;
  }
}

// The folder listing stops early on a huge top level; the result is what the full
// listing gives after the cap.
TEST_F(ProjectScanTest, EarlyStoppedListingMatchesTheFullOneAfterTheCap) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) {
    char number[8];
    // "%04d" zero-pads, so name order matches i; the eight-byte buffer holds the four digits and
    // the terminator.
    std::snprintf(number, sizeof number, "%04d", i);
    // Each name is 154 bytes, so collecting adds 188 per entry and stops at entry 201, past both
    // 200 entries and 30,720 bytes.
    names.push_back(std::string(number) + std::string(150, 'n'));
    write_file(dir_ / names.back(), "");
  }
  ProjectScan result = scan(dir_.path());

  ProjectScan full = result;
  full.truncated = false;
  full.folder_structure.clear();
  for (const std::string& name : names) full.folder_structure.push_back({name, false, 1});
  // The names have no extension, so all 600 are counted under "(none)".
  full.file_counts = {{"(none)", 600}};
  // The full listing of 600 entries, capped, is cut by keep_first to the same first 200 and marked
  // truncated, so both records serialise identically.
  enforce_payload_cap(full);
  EXPECT_EQ(to_json(result).dump(), to_json(full).dump());
  EXPECT_EQ(result.folder_structure.size(), 200u);
  EXPECT_TRUE(result.truncated);
}

}  // namespace
}  // namespace tolvane::scanner

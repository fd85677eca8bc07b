#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tolvane::platform {
namespace {

using tolvane::testing::read_file;
using tolvane::testing::TempDir;
using tolvane::testing::write_file;

TEST(FilesTest, HeadReadsRefuseWhatIsNoRegularFile) {
  TempDir dir;
  write_file(dir / "file", "0123456789");
  std::filesystem::create_directories(dir / "folder");
  ::mkfifo((dir / "fifo").c_str(), 0644);
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::filesystem::create_symlink(dir / "file", dir / "link");
  struct Case {
    const char* name;
    Links links;
    std::string error;  // "" : read
    int code;
  } cases[] = {
      {"file", Links::refuse, "", 0},
      {"link", Links::follow, "", 0},
      {"link", Links::refuse, system_error_text(ELOOP), ELOOP},
      {"folder", Links::follow, "Is a directory (os error 21)", EISDIR},
      {"fifo", Links::follow, "Not a regular file.", 0},
      {"zero", Links::follow, "Not a regular file.", 0},
      {"missing", Links::follow, "No such file or directory (os error 2)", ENOENT},
  };
  for (const Case& c : cases) {
    int code = -1;
    auto read = read_file_head(dir / c.name, 4, c.links, &code);
    EXPECT_EQ(code, c.code) << c.name;
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
      EXPECT_EQ(read->bytes, "0123");
      EXPECT_TRUE(read->truncated);
      EXPECT_EQ(read->size, 10u);
    } else {
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

TEST(FilesTest, WithinAFolderLinksAreFollowedOnlyToFilesInsideIt) {
  TempDir outside;
  TempDir base;
  write_file(outside / "secret", "outside");
  const auto root = base / "project";
  write_file(root / "docs/real.md", "inside");
  write_file(root / "plain.md", "plain");
  namespace fs = std::filesystem;
  fs::create_symlink("docs/real.md", root / "relative");
  fs::create_symlink(root / "docs/real.md", root / "absolute-inside");
  fs::create_symlink("../project/docs/real.md", root / "out-and-back");
  fs::create_symlink("../../real.md", root / "docs/up-too-far");
  fs::create_symlink(outside / "secret", root / "absolute-outside");
  fs::create_symlink("../../" + outside.path().filename().string() + "/secret", root / "relative-outside");
  fs::create_directory_symlink(outside.path(), root / "linked-folder");
  fs::create_symlink(root / "relative-outside", root / "chain");
  fs::create_symlink("/proc/self/root" + (outside / "secret").string(), root / "through-proc");
  write_file(base / "real.md", "beside");
  struct Case {
    const char* name;
    std::string content;  // "" : refused
    int code;
  } cases[] = {
      {"plain.md", "plain", 0},
      {"relative", "inside", 0},
      {"absolute-inside", "inside", 0},
      {"out-and-back", "inside", 0},
      {"docs/up-too-far", "", EXDEV},
      {"absolute-outside", "", EXDEV},
      {"relative-outside", "", EXDEV},
      {"linked-folder/secret", "", EXDEV},
      {"chain", "", EXDEV},
      {"through-proc", "", EXDEV},
      {"missing", "", ENOENT},
  };
  UniqueFd dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.valid());
  for (const Case& c : cases) {
    int code = -1;
    auto file = RegularFile::open_at(dir.get(), c.name, Links::within, &code);
    EXPECT_EQ(code, c.code) << c.name;
    if (c.content.empty()) {
      ASSERT_FALSE(file.ok()) << c.name;
      if (c.code == EXDEV) {
        EXPECT_EQ(file.error(), OUTSIDE_FOLDER) << c.name;
      }
      continue;
    }
    ASSERT_TRUE(file.ok()) << c.name << ": " << file.error();
    std::string bytes;
    ASSERT_TRUE(file->read_head(100, bytes).ok());
    EXPECT_EQ(bytes, c.content) << c.name;
  }
}

TEST(FilesTest, HeadLimitIsExact) {
  TempDir dir;
  struct Case {
    std::size_t size, limit;
    bool truncated;
  } cases[] = {{0, 4, false}, {4, 4, false}, {5, 4, true}, {100000, 70000, true}, {70000, 100000, false}};
  for (const Case& c : cases) {
    write_file(dir / "f", std::string(c.size, 'x'));
    auto read = read_file_head(dir / "f", c.limit);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->bytes.size(), std::min(c.size, c.limit)) << c.size << "/" << c.limit;
    EXPECT_EQ(read->truncated, c.truncated) << c.size << "/" << c.limit;
  }
}

TEST(FilesTest, OverwriteRefusesLinksAndSpecialFiles) {
  TempDir dir;
  write_file(dir / "target", "keep");
  std::filesystem::create_symlink(dir / "target", dir / "link");
  int code = 0;
  auto written = overwrite_file(dir / "link", "new", &code);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(code, ELOOP);
  EXPECT_EQ(read_file(dir / "target"), "keep");

  ::mkfifo((dir / "fifo").c_str(), 0644);
  int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);  // a reader: open would succeed
  written = overwrite_file(dir / "fifo", "new", &code);
  ::close(reader);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Not a regular file.");

  write_file(dir / "old", std::string(100, 'o'));
  ::chmod((dir / "old").c_str(), 0640);
  ASSERT_TRUE(overwrite_file(dir / "old", "short").ok());
  EXPECT_EQ(read_file(dir / "old"), "short");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 4u);  // target, link, fifo and old: no staging file left behind
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(FilesTest, APartialFileIsInItsFolderOnlyOnceItIsComplete) {
  TempDir dir;
  const auto destination = dir / "export.json";
  {
    auto file = PartialFile::create(destination);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->temporary_name(), std::filesystem::path()) << "this file system has unnamed files";
    ASSERT_TRUE(file->write("{").ok());
    ASSERT_TRUE(file->write("}").ok());
    // Written, and still nothing in the folder, under any name.
    EXPECT_TRUE(names_in(dir.path()).empty());
    ASSERT_TRUE(file->publish().ok());
  }
  EXPECT_EQ(read_file(destination), "{}");
  EXPECT_EQ(mode_of(destination), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"export.json"});

  // Abandoned before it was published: nothing stays.
  {
    auto file = PartialFile::create(dir / "other.json");
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->write("half").ok());
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"export.json"});

  // Something appeared at the destination meanwhile: it is kept, and nothing else is there.
  auto late = PartialFile::create(destination);
  auto later = PartialFile::create(destination);
  ASSERT_TRUE(late.ok() && later.ok());
  ASSERT_TRUE(late->write("new").ok());
  Status published = late->publish();
  ASSERT_FALSE(published.ok());
  EXPECT_EQ(published.error(), "File exists (os error 17)");
  EXPECT_EQ(read_file(destination), "{}");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"export.json"});

  // A copy of another open file, whole, however large.
  const std::string large(3 << 20, 'x');
  write_file(dir / "source.bin", large + "end");
  UniqueFd source(::open((dir / "source.bin").c_str(), O_RDONLY | O_CLOEXEC));
  auto copy = PartialFile::create(dir / "copy.bin");
  ASSERT_TRUE(copy.ok());
  ASSERT_TRUE(copy->copy_from(source.get()).ok());
  ASSERT_TRUE(copy->publish().ok());
  EXPECT_EQ(read_file(dir / "copy.bin"), large + "end");
}

// As an update replaces a program: the old file stays whole until the new one takes its
// name in one step, and a reader that had the old one open keeps reading it.
TEST(FilesTest, APartialFileReplacesAFileInOneStep) {
  TempDir dir;
  const auto program = dir / "tolvane";
  write_file(program, "old build");
  UniqueFd reader(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
  auto file = PartialFile::create(program);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file->write("new build").ok());
  ASSERT_TRUE(file->set_mode(0755).ok());
  EXPECT_EQ(read_file(program), "old build");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tolvane"});
  Status replaced = file->replace();
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(read_file(program), "new build");
  EXPECT_EQ(mode_of(program), 0755u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tolvane"});
  char old[16] = {};
  EXPECT_EQ(::pread(reader.get(), old, sizeof old, 0), 9);
  EXPECT_STREQ(old, "old build");
}

// Where the disk has no unnamed files (vfat, exFAT, many FUSE mounts) the temporary has a
// name beside the destination, which a kill would leave there: it is noted in the program's
// own folder first, the note goes with it, and a later start finds what a killed write left
// by its note.
TEST(FilesTest, ANamedTemporaryIsNotedUntilItIsGone) {
  TempDir dir;
  const auto chosen = dir / "chosen";
  const auto notes = dir / "config" / "temporary-files";
  std::filesystem::create_directories(chosen);
  use_named_partial_files(true);
  {
    auto file = PartialFile::create(chosen / "export.json", notes);
    ASSERT_TRUE(file.ok()) << file.error();
    const std::filesystem::path temporary = file->temporary_name();
    ASSERT_EQ(temporary.parent_path(), chosen);
    EXPECT_EQ(names_in(chosen), std::vector<std::string>{temporary.filename().string()});
    ASSERT_EQ(names_in(notes).size(), 1u);
    EXPECT_EQ(file->note_name().parent_path(), notes);
    EXPECT_EQ(read_file(file->note_name()), (chosen / "export.json").string() + "\n");
    EXPECT_EQ(mode_of(notes), 0700u);
    EXPECT_EQ(mode_of(file->note_name()), 0600u);
    ASSERT_TRUE(file->write("{}").ok());
    ASSERT_TRUE(file->publish().ok());
    EXPECT_TRUE(names_in(notes).empty());
  }
  {
    auto abandoned = PartialFile::create(chosen / "other.json", notes);
    ASSERT_TRUE(abandoned.ok());
    ASSERT_TRUE(abandoned->write("half").ok());
  }
  use_named_partial_files(false);
  EXPECT_EQ(names_in(chosen), std::vector<std::string>{"export.json"});
  EXPECT_TRUE(names_in(notes).empty());

  // What writes left that were killed: a note and the temporary it names.
  const std::string ended = std::to_string(tolvane::testing::ended_process_id());
  const std::string running = std::to_string(::getpid());
  const std::string other = std::to_string(tolvane::testing::ended_process_id());
  ASSERT_NE(other, ended);
  struct Case {
    std::string note, noted, temporary;
    bool stays;
  } cases[] = {
      {"temporary." + ended + ".0.partial", (chosen / "a.json").string() + "\n", "a.json." + ended + ".0.partial", false},
      // Still written by a process that runs.
      {"temporary." + running + ".9.partial", (chosen / "b.json").string() + "\n", "b.json." + running + ".9.partial",
       true},
      // A note cut short by the kill names nothing; the note goes.
      {"temporary." + ended + ".1.partial", (chosen / "c.js").string(), "c.json." + ended + ".0.partial", true},
      // A note speaks for its own process only: a file of that shape another process left
      // there, which no note names, is not the program's to remove.
      {"temporary." + ended + ".2.partial", (chosen / "d.json").string() + "\n", "d.json." + other + ".0.partial",
       true},
  };
  for (const Case& c : cases) {
    write_file(notes / c.note, c.noted);
    write_file(chosen / c.temporary, "half");
  }
  remove_noted_partials(notes);
  std::vector<std::string> chosen_left{"export.json"}, notes_left;
  for (const Case& c : cases) {
    if (c.stays) chosen_left.push_back(c.temporary);
  }
  notes_left.push_back(cases[1].note);
  std::sort(chosen_left.begin(), chosen_left.end());
  EXPECT_EQ(names_in(chosen), chosen_left);
  EXPECT_EQ(names_in(notes), notes_left);
}

TEST(FilesTest, PartialNamesAreKnownByTheirShape) {
  struct Case {
    const char* name;
    bool partial;
    std::optional<int> pid;  // the process id the name carries
  } cases[] = {
      {"before-restore-1700000000000000000.sqlite.4242.0.partial", true, 4242},
      {"export.json.1.17.partial", true, 1},
      {"tolvane.99999999999.0.partial", true, std::nullopt},
      {"tolvane.0.3.partial", true, std::nullopt},
      {"export.json.partial", false, std::nullopt},
      {"export.json.1.partial", false, std::nullopt},
      {"export.json.a.1.partial", false, std::nullopt},
      {".1.2.partial", false, std::nullopt},
      {"notes.partial.txt", false, std::nullopt},
      {"tolvane.db", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_partial_name(c.name), c.partial) << c.name;
    EXPECT_EQ(partial_name_pid(c.name), c.pid) << c.name;
  }
}

TEST(FilesTest, OverwritesOfOneFileAtOnceAllSucceed) {
  TempDir dir;
  write_file(dir / "notes.md", "first");
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        if (!overwrite_file(dir / "notes.md", "writer " + std::to_string(t)).ok()) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(read_file(dir / "notes.md").starts_with("writer ")) << read_file(dir / "notes.md");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.md"});
}

TEST(FilesTest, PrivateFoldersAndFilesAreTheOwnersAlone) {
  TempDir dir;
  mode_t old_mask = ::umask(0);
  ASSERT_TRUE(make_private_folder(dir / "config/dev.tolvane.app").ok());
  std::filesystem::create_directories(dir / "shared");
  ::chmod((dir / "shared").c_str(), 0755);
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir / "config/dev.tolvane.app"), 0700u);
  ASSERT_TRUE(make_private_folder(dir / "shared").ok());
  EXPECT_EQ(mode_of(dir / "shared"), 0700u);
  write_file(dir / "file", "x");
  Status not_a_folder = make_private_folder(dir / "file");
  ASSERT_FALSE(not_a_folder.ok());
  EXPECT_EQ(not_a_folder.error(), "Not a directory (os error 20)");

  write_file(dir / "tolvane.db", "x");
  ::chmod((dir / "tolvane.db").c_str(), 0644);
  write_file(dir / "target", "x");
  ::chmod((dir / "target").c_str(), 0644);
  std::filesystem::create_symlink(dir / "target", dir / "link");
  for (const char* name : {"tolvane.db", "link", "missing"}) {
    EXPECT_TRUE(make_private_file(dir / name).ok()) << name;
  }
  EXPECT_EQ(mode_of(dir / "tolvane.db"), 0600u);
  EXPECT_EQ(mode_of(dir / "target"), 0644u);  // a link is not followed
}

TEST(FilesTest, LiesInsideComparesWholeComponents) {
  struct Case {
    const char* inner;
    const char* outer;
    bool inside;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true},
      {"/a/b/c/d", "/a/b", true},
      {"/a/bc", "/a/b", false},    // a longer name with the same start is a sibling
      {"/a", "/a/b", false},
      {"/x/b", "/a/b", false},
      {"/anything", "/", true},
      {"a/b", "/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lies_inside(c.inner, c.outer), c.inside) << c.inner << " in " << c.outer;
}

TEST(FilesTest, Utf8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii text longer than eight", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xC3", false},                   // cut
      {"\xC0\xAF", false},               // overlong
      {"\xED\xA0\x80", false},           // surrogate
      {"\xF4\x90\x80\x80", false},       // past U+10FFFF
      {"abcdefgh\xFF", false},
      {"\xE2\x82", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace tolvane::platform

#include "platform/files.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// How copy_file_range answers on some file systems (FUSE, network mounts) and on older
// kernels across file systems: 0 for a file that is not empty, or bytes it claims to have
// copied without writing them.
ssize_t answers_zero(int, off_t*, int, off_t*, std::size_t, unsigned) { return 0; }

ssize_t claims_without_writing(int from, off_t* from_offset, int, off_t*, std::size_t length, unsigned) {
  struct stat st {};
  if (::fstat(from, &st) != 0 || *from_offset >= st.st_size) return 0;
  const auto n = static_cast<off_t>(std::min<std::uint64_t>(length, static_cast<std::uint64_t>(st.st_size - *from_offset)));
  *from_offset += n;
  return static_cast<ssize_t>(n);
}

// A copy is whole, or it fails and nothing of it is published, whatever the file system's
// copy_file_range answers.
TEST(FilesTest, ACopyIsWholeOrFailsWhateverCopyFileRangeAnswers) {
  TempDir dir;
  const std::string contents = std::string(3 << 20, 'x') + "end";
  write_file(dir / "source.bin", contents);
  struct Case {
    const char* name;
    CopyRange copy_range;
    std::string error;  // empty: copied whole
  } cases[] = {
      {"the system's", nullptr, ""},
      {"0 before the end", answers_zero, ""},
      {"bytes it never wrote", claims_without_writing, "The copy holds 0 bytes where 3145731 were written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_copy_range(c.copy_range);
    UniqueFd source(::open((dir / "source.bin").c_str(), O_RDONLY | O_CLOEXEC));
    const auto destination = dir / (std::string(c.name) + ".bin");
    auto copy = PartialFile::create(destination);
    ASSERT_TRUE(copy.ok()) << copy.error();
    Status copied = copy->copy_from(source.get());
    if (c.error.empty()) {
      ASSERT_TRUE(copied.ok()) << copied.error();
      ASSERT_TRUE(copy->publish().ok());
      const std::string published = read_file(destination);
      EXPECT_EQ(published.size(), contents.size());
      EXPECT_TRUE(published == contents);
    } else {
      ASSERT_FALSE(copied.ok());
      EXPECT_EQ(copied.error(), c.error);
    }
  }
  use_copy_range(nullptr);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"0 before the end.bin", "source.bin", "the system's.bin"}));

  // A file that holds more than fstat says (the kernel's own, which all report 0 bytes) is
  // copied for what it holds.
  UniqueFd proc(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(proc.valid());
  auto whole = NewFile::create(dir / "status");
  ASSERT_TRUE(whole.ok());
  auto copied = copy_contents(proc.get(), whole->fd());
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_GT(*copied, 0u);
  EXPECT_EQ(read_file(dir / "status").substr(0, 5), "Name:");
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
    EXPECT_EQ(read_file(file->note_name()), temporary.string() + "\n");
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

  // What writes left that were killed: a note and the temporary it names, which goes by that
  // exact path, it alone.
  const std::string ended = std::to_string(tolvane::testing::ended_process_id());
  const std::string other = std::to_string(tolvane::testing::ended_process_id());
  ASSERT_NE(other, ended);
  const std::string running = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  const auto unplugged = dir / "unplugged";
  write_file(chosen / "kept.json", "the user's");
  struct Case {
    const char* what;
    std::string note, noted;
    std::filesystem::path temporary;  // made beside the note, unless empty
    bool temporary_stays, note_stays;
  } cases[] = {
      {"a write that was killed", "temporary." + ended + ".0.partial",
       (chosen / ("a.json." + ended + ".0.partial")).string() + "\n", chosen / ("a.json." + ended + ".0.partial"), false,
       false},
      {"a write that still runs", "temporary." + running + ".9.partial",
       (chosen / ("b.json." + running + ".9.partial")).string() + "\n", chosen / ("b.json." + running + ".9.partial"),
       true, true},
      {"a write of this process before it restarted itself", "temporary." + own + ".3.partial",
       (chosen / ("c.json." + own + ".3.partial")).string() + "\n", chosen / ("c.json." + own + ".3.partial"), false,
       false},
      {"a note cut short, which names nothing", "temporary." + ended + ".1.partial",
       (chosen / ("d.json." + ended + ".1.partial")).string(), chosen / ("d.json." + ended + ".1.partial"), true, false},
      {"a file of that shape that the note does not name", "temporary." + ended + ".2.partial",
       (chosen / ("e.json." + ended + ".0.partial")).string() + "\n", chosen / ("e.json." + ended + ".1.partial"), true,
       false},
      {"a file of another process", "temporary." + ended + ".4.partial",
       (chosen / ("f.json." + other + ".0.partial")).string() + "\n", chosen / ("f.json." + other + ".0.partial"), true,
       false},
      {"a note that names the chosen file", "temporary." + ended + ".5.partial", (chosen / "kept.json").string() + "\n",
       {}, true, false},
      {"a folder that is not there (a disk not plugged in)", "temporary." + ended + ".6.partial",
       (unplugged / ("g.json." + ended + ".6.partial")).string() + "\n", {}, true, true},
  };
  for (const Case& c : cases) {
    write_file(notes / c.note, c.noted);
    if (!c.temporary.empty()) write_file(c.temporary, "half");
  }
  remove_noted_partials(notes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.temporary.empty()) {
      EXPECT_EQ(std::filesystem::exists(c.temporary), c.temporary_stays);
    }
    EXPECT_EQ(std::filesystem::exists(notes / c.note), c.note_stays);
  }
  EXPECT_EQ(read_file(chosen / "kept.json"), "the user's");

  // The disk is back, and the next start removes what the write left on it.
  write_file(unplugged / ("g.json." + ended + ".6.partial"), "half");
  remove_noted_partials(notes);
  EXPECT_EQ(names_in(unplugged), std::vector<std::string>{});
  EXPECT_EQ(names_in(notes), std::vector<std::string>{cases[1].note});
}

// Unmounts what a test mounted, before its temporary folder goes.
struct Unmount {
  std::vector<std::filesystem::path> at;
  ~Unmount() {
    for (auto it = at.rbegin(); it != at.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }
};

// A disk that holds what a killed write left, pulled out since (a USB stick, its mount point
// left as an empty folder): the note stays until the disk is back. Needs the right to mount
// in a mount namespace of this test process alone.
TEST(FilesTest, ANoteWaitsForItsDiskToBeMountedAgain) {
  TempDir dir;
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "needs the right to mount a file system";
  }
  const auto disk = dir / "disk";    // what the stick holds, a file system of its own
  const auto media = dir / "media";  // where it is mounted
  const auto notes = dir / "config" / "temporary-files";
  std::filesystem::create_directories(disk);
  std::filesystem::create_directories(media);
  Unmount mounted;
  ASSERT_EQ(::mount("tolvane-test", disk.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0);
  mounted.at.push_back(disk);
  auto plug_in = [&] { return ::mount(disk.c_str(), media.c_str(), nullptr, MS_BIND, nullptr) == 0; };
  ASSERT_TRUE(plug_in());
  mounted.at.push_back(media);

  // A write to the stick, its process killed midway: it ends without removing anything.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    use_named_partial_files(true);
    auto file = PartialFile::create(media / "export.json", notes);
    ::_exit(file && file->write("half").ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<std::string> left = names_in(media);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(names_in(notes).size(), 1u);

  ASSERT_EQ(::umount(media.c_str()), 0);  // pulled out
  remove_noted_partials(notes);
  EXPECT_EQ(names_in(notes).size(), 1u) << "the note went while its disk was away";

  ASSERT_TRUE(plug_in());
  EXPECT_EQ(names_in(media), left);
  remove_noted_partials(notes);
  EXPECT_EQ(names_in(media), std::vector<std::string>{});
  EXPECT_EQ(names_in(notes), std::vector<std::string>{});
}

// The note of a named temporary goes only once the folder that held the temporary is
// flushed: a power cut before that could bring the temporary back with nothing to name it.
// Where the folder cannot be flushed (here: no descriptor is left to open it with), the note
// stays for a later start.
TEST(FilesTest, ANoteStaysUntilTheTemporarysFolderIsFlushed) {
  TempDir dir;
  const auto chosen = dir / "chosen";
  const auto notes = dir / "config" / "temporary-files";
  std::filesystem::create_directories(chosen);
  use_named_partial_files(true);
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "publish");
    const auto destination = chosen / (replace ? "replaced.json" : "published.json");
    if (replace) write_file(destination, "old");
    // Every descriptor below those of the note and the temporary is taken, and then none
    // above them may be opened.
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    auto file = PartialFile::create(destination, notes);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->write("new").ok());
    const std::filesystem::path note = file->note_name();
    rlimit open_files {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &open_files), 0);
    rlimit none_left = open_files;
    none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none_left), 0);
    Status done = replace ? file->replace() : file->publish();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &open_files), 0);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), system_error_text(EMFILE));
    EXPECT_EQ(read_file(destination), "new");  // named, but not known to be on disk
    EXPECT_TRUE(std::filesystem::exists(note)) << note;
  }
  use_named_partial_files(false);
  EXPECT_EQ(names_in(notes).size(), 2u);
  // A later start finds the temporaries gone and their folder there: the notes go.
  remove_noted_partials(notes);
  EXPECT_EQ(names_in(notes), std::vector<std::string>{});
  EXPECT_EQ(names_in(chosen), (std::vector<std::string>{"published.json", "replaced.json"}));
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

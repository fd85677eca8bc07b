/*
 * Tests the project summary commands has_projectbase, read_projectbase and write_projectbase, both
 * through the handler's signature and called directly. Each table case builds a fresh temporary
 * folder with its maker lambda and runs the commands on that folder's path. It then checks what
 * they report: presence, content, null or the exact error text, and for writes the returned path
 * and the bytes left on disk. The cases place links inside and outside the folder, folders and
 * FIFOs under the summary name, and contents at and past the size limits. Read cases whose summary
 * is a regular file also keep its bytes as fuzz seeds.
 */
#include "projectbase/projectbase_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "fuzz/seeds.h"
#include "git/git_cache.h"
#include "projectbase/commands.h"
#include "tests/support/temp_dir.h"

namespace tolvane::projectbase {
namespace {

using tolvane::testing::read_file;
using tolvane::testing::TempDir;
using tolvane::testing::write_file;
using Make = std::function<void(const std::filesystem::path&)>;

// The commands as the handler calls them.
class ProjectbaseCommandsTest : public ::testing::Test {
 protected:
  // Wraps the JSON in Args and runs the command on the fixture's App, as the handler does; every
  // command is taken as a plain function pointer of that one signature.
  Result<Json> call(Result<Json> (*command)(const Args&, App&), Json args) {
    return command(Args(args), app_);
  }
  AppConfig config_;
  git::GitCache cache_;
  Runtime runtime_{1, 1};
  // config_, cache_ and runtime_ are declared above app_, so they are built before app_ receives
  // them and destroyed after it.
  App app_{config_, "", cache_, runtime_, {}};
};

TEST_F(ProjectbaseCommandsTest, HasAndRead) {
  // 300 * 1024 = 307,200 bytes, more than READ_LIMIT, so the read returns only the head while has
  // still reports true.
  const std::string big(300 * 1024, 'b');
  struct Case {
    const char* label;
    Make make;
    bool has;
    std::optional<std::string> content;  // nullopt with error empty: null
    std::string error;
  } cases[] = {
      {"no file", [](auto&) {}, false, std::nullopt, ""},
      {"a file", [](auto& d) { write_file(d / ".projectbase.md", "## Phase\nbuild"); }, true, "## Phase\nbuild", ""},
      {"300 KB reads as its first 262,144 bytes", [&](auto& d) { write_file(d / ".projectbase.md", big); }, true,
       big.substr(0, READ_LIMIT), ""},
      {"a character cut at the limit",
       [](auto& d) { write_file(d / ".projectbase.md", std::string(READ_LIMIT - 1, 'a') + "\xE2\x82\xAC"); }, true,
       std::string(READ_LIMIT - 1, 'a') + "\xEF\xBF\xBD", ""},
      {"a folder of that name", [](auto& d) { std::filesystem::create_directories(d / ".projectbase.md"); }, true,
       std::nullopt, "Is a directory (os error 21)"},
      {"a dangling link", [](auto& d) { std::filesystem::create_symlink(d / "gone", d / ".projectbase.md"); }, false,
       std::nullopt, ""},
      {"a link to a file", [](auto& d) {
         write_file(d / "real.md", "linked");
         std::filesystem::create_symlink(d / "real.md", d / ".projectbase.md");
       }, true, "linked", ""},
      {"a link to a file outside the folder", [](auto& d) {
         write_file(d.parent_path() / (d.filename().string() + "-outside.md"), "outside");
         // The relative text resolves from inside the folder to a file beside it, so has reports
         // false and read gives null rather than that file's content.
         std::filesystem::create_symlink("../" + d.filename().string() + "-outside.md", d / ".projectbase.md");
       }, false, std::nullopt, ""},
      {"a link to a folder inside", [](auto& d) {
         std::filesystem::create_directories(d / "notes");
         // A relative link to a folder inside counts as present, and reading it fails with the
         // same directory error as a real folder of that name.
         std::filesystem::create_symlink("notes", d / ".projectbase.md");
       }, true, std::nullopt, "Is a directory (os error 21)"},
      {"a link out through a linked folder", [](auto& d) {
         write_file(d.parent_path() / (d.filename().string() + "-outside.md"), "outside");
         std::filesystem::create_symlink("..", d / "up");
         // "up" leads to the parent, so this link's first step stays inside but its end lies
         // outside; the expected result treats it like a direct outside link.
         std::filesystem::create_symlink("up/" + d.filename().string() + "-outside.md", d / ".projectbase.md");
       }, false, std::nullopt, ""},
      {"a FIFO", [](auto& d) { ::mkfifo((d / ".projectbase.md").c_str(), 0644); }, true, std::nullopt,
       "Not a regular file."},
      {"a link to a device outside the folder",
       [](auto& d) { std::filesystem::create_symlink("/dev/zero", d / ".projectbase.md"); }, false, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.make(dir.path());
    // is_regular_file follows links, so link cases that reach a file are seeded too; the FIFO,
    // whose read would wait for a writer, and the device link, which never ends, are not read
    // here.
    if (std::filesystem::is_regular_file(dir / ".projectbase.md")) {
      fuzz::keep_seed("projectbase_file", read_file(dir / ".projectbase.md"));
    }
    const Json args = {{"path", dir.path().string()}};
    // The "-outside.md" file lies beside the temporary folder, so removing the folder would not
    // remove it; this guard deletes it when the iteration ends, also after an ASSERT leaves early,
    // and finds nothing in cases that made none.
    struct RemoveBeside {
      std::filesystem::path path;
      ~RemoveBeside() { std::filesystem::remove(path); }
    } beside{dir.path().parent_path() / (dir.path().filename().string() + "-outside.md")};
    auto has = call(has_projectbase, args);
    ASSERT_TRUE(has.ok());
    EXPECT_EQ(*has, Json(c.has)) << c.label;
    auto read = call(read_projectbase, args);
    // An expected error wins; otherwise nullopt content means a successful null, and anything else
    // a successful object.
    if (!c.error.empty()) {
      ASSERT_FALSE(read.ok()) << c.label;
      EXPECT_EQ(read.error(), c.error) << c.label;
    } else if (!c.content) {
      ASSERT_TRUE(read.ok()) << c.label << ": " << read.error();
      EXPECT_TRUE(read->is_null()) << c.label;
    } else {
      ASSERT_TRUE(read.ok()) << c.label << ": " << read.error();
      // The reported path is the folder joined with the summary name even when that name is a
      // link, as in "a link to a file", whose content comes from real.md.
      EXPECT_EQ(*read, (Json{{"path", (dir / ".projectbase.md").string()}, {"content", *c.content}})) << c.label;
    }
  }
}

// A missing folder reads as null, like a folder without a summary, not as an error.
TEST_F(ProjectbaseCommandsTest, ReadOfMissingFolderIsNull) {
  TempDir dir;
  auto read = call(read_projectbase, {{"path", (dir / "missing").string()}});
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->is_null());
}

TEST_F(ProjectbaseCommandsTest, Write) {
  struct Case {
    const char* label;
    Make make;
    std::string folder;  // relative to the test folder; "" the folder itself
    std::size_t size;
    std::string error;   // "" when the write succeeds; "{file}" stands for the file path
  } cases[] = {
      {"new file", [](auto&) {}, "", 100, ""},
      {"exactly the limit", [](auto&) {}, "", WRITE_LIMIT, ""},
      {"one byte over, refused before the folder is looked at", [](auto&) {}, "missing", WRITE_LIMIT + 1,
       "Project summary is too large."},
      {"replaces in place", [](auto& d) { write_file(d / ".projectbase.md", std::string(5000, 'o')); }, "", 10, ""},
      {"missing folder", [](auto&) {}, "missing", 10, "Project folder does not exist: {folder}"},
      {"folder that is a file", [](auto& d) { write_file(d / "file", "x"); }, "file", 10,
       "Project folder does not exist: {folder}"},
      {"a link", [](auto& d) {
         write_file(d / "target.md", "keep");
         std::filesystem::create_symlink(d / "target.md", d / ".projectbase.md");
       }, "", 10, "Refusing to overwrite a symbolic link named .projectbase.md."},
      {"a dangling link", [](auto& d) { std::filesystem::create_symlink(d / "nothing.md", d / ".projectbase.md"); },
       "", 10, "Refusing to overwrite a symbolic link named .projectbase.md."},
      {"a folder of that name", [](auto& d) { std::filesystem::create_directories(d / ".projectbase.md"); }, "", 10,
       "Failed to write {file}: Is a directory (os error 21)"},
      {"a FIFO without reader", [](auto& d) { ::mkfifo((d / ".projectbase.md").c_str(), 0644); }, "", 10,
       "Failed to write {file}: Not a regular file."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.make(dir.path());
    // "" selects the temporary folder itself; "missing" and "file" name a folder that does not
    // exist or is a plain file.
    const std::string folder = c.folder.empty() ? dir.path().string() : (dir / c.folder).string();
    const std::string file = (std::filesystem::path(folder) / ".projectbase.md").string();
    const std::string content(c.size, 'w');
    // This call returning at all in the FIFO case shows the write does not wait for a reader.
    auto written = call(write_projectbase, {{"path", folder}, {"content", content}});
    if (c.error.empty()) {
      ASSERT_TRUE(written.ok()) << c.label << ": " << written.error();
      EXPECT_EQ(*written, Json(file)) << c.label;
      // Exact equality also shows that "replaces in place" leaves nothing of the earlier 5,000
      // bytes after the 10 new ones.
      EXPECT_EQ(read_file(file), content) << c.label;
      continue;
    }
    ASSERT_FALSE(written.ok()) << c.label;
    std::string expected = c.error;
    // Only the first placeholder of each kind is replaced: "{folder}" is 8 characters and "{file}"
    // 6, the counts passed to replace.
    if (auto at = expected.find("{folder}"); at != std::string::npos) expected.replace(at, 8, folder);
    if (auto at = expected.find("{file}"); at != std::string::npos) expected.replace(at, 6, file);
    EXPECT_EQ(written.error(), expected) << c.label;
  }
}

// A refused write leaves the link a link and its target's bytes unchanged.
TEST(ProjectbaseFileTest, LinkAndItsTargetStayUntouched) {
  TempDir dir;
  write_file(dir / "target.md", "keep");
  std::filesystem::create_symlink(dir / "target.md", dir / ".projectbase.md");
  EXPECT_FALSE(write_projectbase(dir.path().string(), "new").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".projectbase.md"));
  EXPECT_EQ(read_file(dir / "target.md"), "keep");
}

TEST(ProjectbaseFileTest, TrailingSlashJoinsOnce) {
  TempDir dir;
  auto written = write_projectbase(dir.path().string() + "/", "x");
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, (dir / ".projectbase.md").string());
}

}  // namespace
}  // namespace tolvane::projectbase

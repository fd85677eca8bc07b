/*
 * Checks detect_project_type on temporary folders. Each case builds a fresh tree and compares the
 * answer, covering marker files, build files that end in a prose extension, extension case, hidden
 * entries, subfolders, and paths that are not folders.
 */
#include "inspect/project_type.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/temp_dir.h"

namespace tolvane::inspect {
namespace {

using tolvane::testing::TempDir;
using tolvane::testing::write_file;

// One unlisted file is enough for code, such as README with no extension, a lower-case makefile or
// vite.config.js, because content needs every visible file to be prose. A lower-case
// cmakelists.txt is plain prose, and files inside subfolders never count.
TEST(ProjectTypeTest, Answers) {
  using Make = std::function<void(const std::filesystem::path&)>;
  // The names are copied into a vector captured by value, because the initializer_list's array
  // ends with the call's full expression while the returned function runs later.
  auto files = [](std::initializer_list<const char*> names) {
    std::vector<std::string> list(names.begin(), names.end());
    return Make([list](const std::filesystem::path& d) {
      for (const std::string& name : list) write_file(d / name, "x");
    });
  };
  // Builds on another maker: its files are written first, then the listed folders are created in
  // the same place.
  auto dirs = [](Make first, std::initializer_list<const char*> names) {
    std::vector<std::string> list(names.begin(), names.end());
    return Make([first, list](const std::filesystem::path& d) {
      first(d);
      for (const std::string& name : list) std::filesystem::create_directories(d / name);
    });
  };
  struct Case {
    const char* label;
    Make make;
    const char* answer;
  } cases[] = {
      {"prose files", files({"README.md", "notes.txt"}), "content"},
      {"hidden files are ignored", files({"README.md", "notes.txt", ".DS_Store", ".gitignore"}), "content"},
      {"other folders are ignored", files({"README.md", "docs/main.rs", "docs/lib.c"}), "content"},
      {"Makefile", files({"README.md", "Makefile"}), "code"},
      {"Dockerfile", files({"README.md", "Dockerfile"}), "code"},
      {"Podfile.lock", files({"README.md", "Podfile.lock"}), "code"},
      {"vite.config.js by its extension", files({"README.md", "vite.config.js"}), "code"},
      {"extensions in any case", files({"Notes.MD", "GUIDE.Txt", "a.mdx", "b.rst"}), "content"},
      {"a file without extension", files({"README.md", "README"}), "code"},
      {"lower-case makefile", files({"guide.md", "makefile"}), "code"},
      {"code folder", dirs(files({"README.md"}), {"App.xcodeproj"}), "code"},
      {"workspace folder", dirs(files({"README.md"}), {"App.xcworkspace"}), "code"},
      {"a file named like a code folder", files({"README.md", "App.xcodeproj"}), "code"},
      {"a hidden marker is ignored", files({"README.md", ".package.json"}), "content"},
      {"empty folder", files({}), "code"},
      {"only folders", dirs(files({}), {"a", "b"}), "code"},
      // Build files, each beside prose alone; the first three end in a prose extension.
      {"CMakeLists.txt", files({"README.md", "CMakeLists.txt", "LICENSE.txt"}), "code"},
      {"conanfile.txt", files({"README.md", "conanfile.txt"}), "code"},
      {"meson.build", files({"README.md", "meson.build"}), "code"},
      {"configure.ac", files({"README.md", "configure.ac"}), "code"},
      {"pom.xml", files({"README.md", "pom.xml"}), "code"},
      {"composer.json", files({"README.md", "composer.json"}), "code"},
      {"setup.py", files({"README.md", "setup.py"}), "code"},
      {"mix.exs", files({"README.md", "mix.exs"}), "code"},
      {"build.zig", files({"README.md", "build.zig"}), "code"},
      {"a C# project by its extension", files({"README.md", "Tool.csproj"}), "code"},
      {"a solution by its extension in any case", files({"README.md", "App.SLN"}), "code"},
      {"a prose file named like a build file", files({"README.md", "cmakelists.txt"}), "content"},
      {"a hidden project file is ignored", files({"README.md", ".csproj"}), "content"},
      {"a build file in a subfolder is ignored", files({"README.md", "native/CMakeLists.txt"}), "content"},
  };
  // Each case gets its own temporary folder, so the files of one case never reach another.
  for (const Case& c : cases) {
    TempDir dir;
    c.make(dir.path());
    EXPECT_EQ(detect_project_type(dir.path().string()), c.answer) << c.label;
  }
}

// Missing, file and empty paths give code, while a link to a folder is opened through, and its
// README.md alone makes the answer content.
TEST(ProjectTypeTest, NoFolderIsCode) {
  TempDir dir;
  write_file(dir / "file.md", "x");
  std::filesystem::create_symlink(dir / "README.md", dir / "link.md");  // dangling, still a listed file
  write_file(dir / "content/README.md", "x");
  std::filesystem::create_symlink(dir / "content", dir / "linked-folder");
  struct Case {
    std::string path;
    const char* answer;
  } cases[] = {
      {(dir / "missing").string(), "code"},
      {(dir / "file.md").string(), "code"},
      {"", "code"},
      {(dir / "linked-folder").string(), "content"},  // the folder itself may be a link
  };
  for (const Case& c : cases) EXPECT_EQ(detect_project_type(c.path), c.answer) << c.path;
}

}  // namespace
}  // namespace tolvane::inspect

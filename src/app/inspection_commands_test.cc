// The project-inspection commands as the page calls them: by name, through the handler.
#include <gtest/gtest.h>

#include <future>

#include "git/git_cache.h"
#include "app/invoke.h"
#include "tests/support/temp_dir.h"

namespace tolvane {
namespace {

using tolvane::testing::TempDir;
using tolvane::testing::write_file;

class InspectionCommandsTest : public ::testing::Test {
 protected:
  Result<Json> invoke(std::string_view name, Json args) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto reply = promise->get_future();
    handler_.invoke(name, args, [promise](Result<Json> result) { promise->set_value(std::move(result)); });
    return reply.get();
  }

  AppConfig config_;
  git::GitCache cache_;
  Runtime runtime_{2, 2};
  App app_{config_, "", cache_, runtime_, {}};
  CommandHandler handler_{app_, Acl::built_in()};
};

TEST_F(InspectionCommandsTest, AnswerByName) {
  TempDir home, dir;
  setenv("HOME", home.path().c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_CEILING_DIRECTORIES", dir.path().parent_path().c_str(), 1);
  write_file(dir / "README.md", "# Notes\nTODO: write more\n");
  write_file(dir / "logo.svg", "<svg/>");
  const std::string folder = dir.path().string();
  const Json path = {{"path", folder}};

  auto written = invoke("write_projectbase", {{"path", folder}, {"content", "## Phase\nidea\n"}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, Json((dir / ".projectbase.md").string()));
  EXPECT_EQ(*invoke("has_projectbase", path), Json(true));
  EXPECT_EQ((*invoke("read_projectbase", path))["content"], "## Phase\nidea\n");
  EXPECT_EQ(*invoke("detect_project_type", path), Json("code"));  // logo.svg is no prose file

  auto scan = invoke("scan_project", path);
  ASSERT_TRUE(scan.ok()) << scan.error();
  EXPECT_EQ((*scan)["path"], folder);
  EXPECT_EQ((*scan)["readme"]["name"], "README.md");
  EXPECT_EQ((*scan)["projectbase"]["name"], ".projectbase.md");
  EXPECT_EQ((*scan)["todos"][0]["text"], "write more");
  EXPECT_EQ((*scan)["total_files"], 3);

  EXPECT_EQ((*invoke("find_project_icon", path))["source_path"], (dir / "logo.svg").string());
  EXPECT_EQ((*invoke("scan_project_icon", path))["candidates"], 1);
  EXPECT_TRUE(invoke("read_icon_file", {{"path", (dir / "README.md").string()}})->is_null());
}

// The Add Project dialog compares folders by their real paths, and takes only a folder.
TEST_F(InspectionCommandsTest, AProjectFolderResolvesToItsRealPathOrOneSentence) {
  TempDir dir;
  const std::filesystem::path real = std::filesystem::canonical(dir.path());
  std::filesystem::create_directories(real / "webshop" / "src");
  write_file(real / "webshop" / "package.json", "{}");
  std::filesystem::create_directory_symlink(real / "webshop", real / "shop-link");
  std::filesystem::create_symlink(real / "gone", real / "dangling");
  const std::string base = real.string();
  struct Case {
    std::string path;
    std::string answer;  // the real path, or the error
    bool ok;
  } cases[] = {
      {base + "/webshop", base + "/webshop", true},
      {base + "/webshop/", base + "/webshop", true},
      {base + "/./webshop/src/..", base + "/webshop", true},
      {base + "/shop-link", base + "/webshop", true},
      {base + "/shop-link/src", base + "/webshop/src", true},
      {base + "/webshop/package.json", "The path " + base + "/webshop/package.json names a file, not a folder.", false},
      {base + "/nowhere", "There is no folder at " + base + "/nowhere.", false},
      {base + "/webshop/package.json/src", "There is no folder at " + base + "/webshop/package.json/src.", false},
      {base + "/dangling", "There is no folder at " + base + "/dangling.", false},
      {"webshop", "Enter the folder's full path, starting with \"/\".", false},
      {"", "Enter the folder's full path, starting with \"/\".", false},
  };
  for (const Case& c : cases) {
    auto r = invoke("resolve_project_folder", {{"path", c.path}});
    ASSERT_EQ(r.ok(), c.ok) << c.path << ": " << (r.ok() ? r->dump() : r.error());
    EXPECT_EQ(r.ok() ? r->get<std::string>() : r.error(), c.answer) << c.path;
  }
}

TEST_F(InspectionCommandsTest, ArgumentsAreChecked) {
  auto missing = invoke("scan_project", Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "invalid args `path` for command `scan_project`: command scan_project missing required key path");
  auto no_content = invoke("write_projectbase", {{"path", "/x"}});
  ASSERT_FALSE(no_content.ok());
  EXPECT_EQ(no_content.error(),
            "invalid args `content` for command `write_projectbase`: command write_projectbase missing required key content");
}

}  // namespace
}  // namespace tolvane

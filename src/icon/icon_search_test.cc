/*
 * Tests the project icon search from its scoring rules up to the commands. Pure cases check
 * name_score, type_bonus and parent_folder_boost on walk folders built by a helper, then sum them
 * into whole scores, and the HTML cases run first_inline_icon on raw markup. A fixture runs the
 * commands on temporary folder trees. It checks the winning file and the counts of the scan
 * report, inline icons found in HTML pages, the read of the winner through a folder handle, and
 * the reading of one named image file.
 */
#include "icon/icon_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "git/git_cache.h"
#include "icon/commands.h"
#include "icon/data_url.h"
#include "icon/html_icon.h"
#include "platform/fd.h"
#include "tests/support/temp_dir.h"

namespace tolvane::icon {
namespace {

using tolvane::testing::TempDir;
using tolvane::testing::write_file;

// Builds the walk folders for a path: a default root node, then one node per name whose parent is
// the node before it and whose depth counts 1, 2 and so on. It returns the deepest node, so an
// empty list gives the root itself.
std::shared_ptr<const platform::WalkNode> chain(std::initializer_list<const char*> folders) {
  auto node = std::make_shared<const platform::WalkNode>();
  std::uint32_t depth = 0;
  for (const char* name : folders) node = std::make_shared<const platform::WalkNode>(platform::WalkNode{node, name, 0, ++depth});
  return node;
}

// An exact stem scores higher than the same word inside a longer name: "logo" gives 85 but
// "my-logo" and "logos" give 40. The separator matters too, as "logo-dark" gives 70 while
// "logo.dark" gives 40. A stem that no rule matches, the empty one included, has no score rather
// than zero.
TEST(IconScoreTest, NameRules) {
  struct Case {
    const char* stem;
    std::optional<int> score;
  } cases[] = {
      {"logo-icon", 100}, {"logo_icon", 100}, {"appicon", 95},     {"appicon@2x", 95},    {"app-icon-512", 95},
      {"icon", 90},       {"icon_512x512", 90}, {"icon@2x", 90},   {"logo", 85},          {"logo2x", 85},
      {"apple-touch-icon-180", 78}, {"ic_launcher_round", 75}, {"brandmark", 75},       {"mark", 75},
      {"logo-dark", 70},  {"logo_small", 70}, {"brand-kit", 65},   {"favicon-32", 55},    {"logo.dark", 40},
      {"my-logo", 40},    {"iconography", 35}, {"trademark", 25},  {"rebrand", 25},       {"readme", std::nullopt},
      {"logos", 40},      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(name_score(c.stem), c.score) << c.stem;
}

// Folder names match in any case ("Branding" gives 18), and ".appiconset" matches by suffix, so a
// bare ".appiconset" folder still gives 30. A docs or Examples folder in the chain gives -20, but
// a chain holding both docs and icons gives icons' 20. An empty chain checks the root's own name
// for boosts only, so a root named docs gives 0.
TEST(IconScoreTest, FolderBoosts) {
  struct Case {
    std::shared_ptr<const platform::WalkNode> dir;
    const char* root_name;
    int boost;
  } cases[] = {
      {chain({"src-tauri", "icons"}), "app", 20},
      {chain({"ios", "App", "Assets.xcassets", "AppIcon.appiconset"}), "app", 30},
      {chain({"x", ".appiconset"}), "app", 30},
      {chain({"android", "res", "mipmap-hdpi"}), "app", 25},
      {chain({"Branding"}), "app", 18},
      {chain({"logos"}), "app", 15},
      {chain({"public"}), "app", 5},
      {chain({"docs", "images"}), "app", -20},
      {chain({"Examples", "a", "b"}), "app", -20},
      {chain({"docs", "icons"}), "app", 20},  // a positive boost wins at once
      {chain({"src", "images"}), "app", 0},
      {chain({}), "icons", 20},               // files directly in a root named icons
      {chain({}), "docs", 0},                 // the root is never a penalty
      {chain({}), "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parent_folder_boost(*c.dir, c.root_name), c.boost) << c.dir->name << " in " << c.root_name;
  }
}

// Sums a file's score as name score plus type bonus plus folder boost, minus 2 per level of the
// file's depth. The sums fix the bonuses at 5 for png and 2 for ico. For example, the iOS case is
// 90 + 5 + 30 - 2 * 5 = 115, and the docs case is 85 + 5 - 20 - 2 * 3 = 64.
TEST(IconScoreTest, WorkedScores) {
  struct Case {
    std::shared_ptr<const platform::WalkNode> dir;
    const char* stem;
    const char* extension;
    int score;
  } cases[] = {
      {chain({}), "logo", "png", 88},
      {chain({"public"}), "favicon", "ico", 58},
      {chain({"src-tauri", "icons"}), "icon", "png", 109},
      {chain({"ios", "App", "Assets.xcassets", "AppIcon.appiconset"}), "icon_512x512", "png", 115},
      {chain({"docs", "images"}), "logo", "png", 64},
  };
  for (const Case& c : cases) {
    // A file lies one level below its folder, so its depth is the folder's plus one: a file
    // directly in the root has depth 1 and loses 2.
    int depth = static_cast<int>(c.dir->depth) + 1;
    EXPECT_EQ(*name_score(c.stem) + type_bonus(c.extension) + parent_folder_boost(*c.dir, "app") - 2 * depth, c.score)
        << c.stem;
  }
}

// Standard base64 with padding: one leftover byte ends in "==", two end in "=", three bytes need
// none, and bytes above 0x7f encode as unsigned values.
TEST(IconTest, Base64) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const Case& c : cases) EXPECT_EQ(base64(c.in), c.out);
}

// Only the first link tag whose rel names an icon and whose href is a quoted "data:image" URL
// counts, so the stylesheet is passed over. Tag and attribute names match in any case, but the
// "data:" prefix does not. rel may be unquoted while href may not, a repeated href counts by its
// later value, and a ">" inside quotes does not end the tag.
TEST(IconTest, InlineIconsInHtml) {
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  struct Case {
    std::string html;
    std::optional<std::string> href;
  } cases[] = {
      {"<link rel=\"stylesheet\" href=\"data:image/png;base64,AAAA\"><link rel=\"shortcut icon\" href=\"" + png + "\">", png},
      {"<LINK\n  HREF='" + png + "'\n  REL='Icon'>", png},
      {"<link rel=\"icon\" href=\"data:image\">", std::nullopt},               // 10 bytes
      {"<link rel=\"icon\" href=\"DATA:image/png;base64,AAAA\">", std::nullopt},  // case matters
      {"<link rel=\"icon\" href=data:image/png;base64,AAAA>", std::nullopt},    // unquoted
      {"<link rel=\"icon\" href=\"x.png\" href=\"" + png + "\">", png},          // the later one counts
      {"<link title=\"a > b\" rel=\"icon\" href=\"" + png + "\">", png},         // quoted ">"
      {"<linked rel=\"icon\" href=\"" + png + "\">", std::nullopt},
      {"<link rel=\"apple-touch-icon\" href=\"data:image/svg+xml,<svg/>\"><link rel=icon href=\"" + png + "\">",
       "data:image/svg+xml,<svg/>"},
  };
  for (const Case& c : cases) {
    auto href = first_inline_icon(c.html);
    // The returned view is copied into an optional string so that it compares with the expected
    // value and prints when a case fails.
    EXPECT_EQ(href ? std::optional<std::string>(std::string(*href)) : std::nullopt, c.href) << c.html;
  }
}

// No ">" appears anywhere and the last attribute opens a quote it never closes, so no tag is ever
// complete and nothing is found; the thousand repeated tag starts check that the search still
// finishes.
TEST(IconTest, UnterminatedLinkTagsAreLinear) {
  std::string html;
  for (int i = 0; i < 1000; ++i) html += "<link rel=\"icon\" href=\"data:image/png;base64,AAAA\" ";
  html += "<link a='";
  EXPECT_FALSE(first_inline_icon(html));
}

class IconCommandsTest : public ::testing::Test {
 protected:
  // Runs a command with {"path": path} as its only argument. A failed result is reported and
  // turned into null, so the checks on the value still run.
  Json call(Result<Json> (*command)(const Args&, App&), const std::string& path) {
    Json args = {{"path", path}};
    auto result = command(Args(args), app_);
    EXPECT_TRUE(result.ok());
    return result.ok() ? *result : Json();
  }
  AppConfig config_;
  git::GitCache cache_;
  Runtime runtime_{1, 1};
  App app_{config_, "", cache_, runtime_, {}};
};

std::string data_url(const std::string& mime, const std::string& bytes) { return "data:" + mime + ";base64," + base64(bytes); }

// Seven images are considered: node_modules, coverage and the dot-folder are skipped, the depth-9
// file lies past ICON_WALK_DEPTH, notes.txt is no image, and the link below the root is not
// followed. Four are candidates, since vite.svg is a template, photo.jpg matches no name rule and
// icon-huge.png is oversized. The Tauri icon wins with 109, against 88 for logo.png, 64 for the
// docs logo and 58 for the favicon.
TEST_F(IconCommandsTest, BestIconAndCounts) {
  TempDir dir;
  const auto root = dir / "proj";
  write_file(root / "logo.png", "logo");
  write_file(root / "public/favicon.ico", "fav");
  write_file(root / "src-tauri/icons/icon.png", "tauri-icon");
  write_file(root / "node_modules/x/logo-icon.png", "hidden");
  write_file(root / ".config/logo-icon.png", "hidden");
  write_file(root / "coverage/logo-icon.png", "hidden");
  write_file(root / "vite.svg", "<svg/>");
  write_file(root / "docs/images/logo.PNG", "docs");
  write_file(root / "photo.jpg", "no rule");
  write_file(root / "icon-huge.png", std::string(IMAGE_SIZE_LIMIT + 1, 'h'));
  write_file(root / "a/b/c/d/e/f/g/h/logo-icon.png", "too deep");  // depth 9
  write_file(root / "notes.txt", "");
  std::filesystem::create_symlink(root / "logo.png", root / "app-icon.png");
  Json report = call(scan_project_icon, root.string());
  EXPECT_EQ(report["icon"], (Json{{"data_url", data_url("image/png", "tauri-icon")},
                                  {"source_path", (root / "src-tauri/icons/icon.png").string()}}));
  EXPECT_EQ(report["images_considered"], 7);
  EXPECT_EQ(report["candidates"], 4);
  EXPECT_EQ(report["oversized"], 1);
  EXPECT_EQ(report["inline_html_candidates"], 0);
  // logo.PNG adds "png", and the oversized and template files still add their types.
  EXPECT_EQ(report["considered_extensions"], (Json{"ico", "jpg", "png", "svg"}));
  // find_project_icon returns exactly the icon part of the scan report.
  EXPECT_EQ(call(find_project_icon, root.string()), report["icon"]);
}

// The two worked scores, 109 and 115, here as real files: the higher one wins even though it lies
// two levels further down.
TEST_F(IconCommandsTest, DeepestWorkedExampleWins) {
  TempDir dir;
  write_file(dir / "src-tauri/icons/icon.png", "109");
  write_file(dir / "ios/App/Assets.xcassets/AppIcon.appiconset/icon_512x512.png", "115");
  EXPECT_EQ(call(find_project_icon, dir.path().string())["data_url"], data_url("image/png", "115"));
}

// All six logo.png files score 85 + 5 - 4 = 86. The test takes the first entry
// std::filesystem::directory_iterator yields as the first folder the walk meets, and expects a
// later file with an equal score not to displace it.
TEST_F(IconCommandsTest, TiesGoToTheFirstMetInTheWalk) {
  TempDir dir;
  for (const char* folder : {"a", "b", "c", "d", "e", "f"}) write_file(dir / folder / "logo.png", folder);
  std::string first;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    first = entry.path().filename().string();
    break;
  }
  EXPECT_EQ(call(find_project_icon, dir.path().string())["source_path"], (dir / first / "logo.png").string());
}

// An index page with an icon link counts as one inline candidate, and with no image it becomes the
// icon, with the page as its source. A root logo.png scoring 88 still beats it. Pages past
// HTML_SIZE_LIMIT (300 KiB against 256 KiB), pages that are not valid UTF-8 and pages in skipped
// folders are not counted at all.
TEST_F(IconCommandsTest, InlineHtmlCandidates) {
  const std::string href = "data:image/png;base64,AAAA";
  const std::string page = "<link rel=\"stylesheet\" href=\"a.css\"><link rel=\"shortcut icon\" href=\"" + href + "\">";
  struct Case {
    const char* label;
    std::function<void(const std::filesystem::path&)> make;
    std::optional<std::string> source;  // relative; nullopt: no icon
    int inline_candidates;
  } cases[] = {
      {"index.html", [&](auto& d) { write_file(d / "index.html", page); }, "index.html", 1},
      {"a logo beats it", [&](auto& d) {
         write_file(d / "index.html", page);
         write_file(d / "logo.png", "x");
       }, "logo.png", 1},
      {"too large", [&](auto& d) { write_file(d / "index.htm", page + std::string(300 * 1024, ' ')); }, std::nullopt, 0},
      {"not UTF-8", [&](auto& d) { write_file(d / "index.html", page + "\xff"); }, std::nullopt, 0},
      {"skipped folder", [&](auto& d) { write_file(d / "dist/index.html", page); }, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.make(dir.path());
    Json report = call(scan_project_icon, dir.path().string());
    EXPECT_EQ(report["inline_html_candidates"], c.inline_candidates) << c.label;
    if (!c.source) {
      EXPECT_TRUE(report["icon"].is_null()) << c.label;
      continue;
    }
    EXPECT_EQ(report["icon"]["source_path"], (dir / *c.source).string()) << c.label;
    if (*c.source == "index.html") {
      EXPECT_EQ(report["icon"]["data_url"], href);
    }
  }
}

TEST_F(IconCommandsTest, RootNamedIconsBoostsItsOwnFiles) {
  TempDir dir;
  write_file(dir / "icons/favicon.png", "root");      // 55 + 5 + 20 - 2 = 78
  write_file(dir / "icons/public/logo.svg", "deeper");  // 85 + 4 + 5 - 4 = 90
  write_file(dir / "icons/x/y/logo-dark.png", "d");     // 70 + 5 + 0 - 6 = 69
  EXPECT_EQ(call(find_project_icon, (dir / "icons").string() + "/")["data_url"], data_url("image/svg+xml", "deeper"));
  write_file(dir / "icons/logo.png", "root-logo");     // 85 + 5 + 20 - 2 = 108
  EXPECT_EQ(call(find_project_icon, (dir / "icons").string())["data_url"], data_url("image/png", "root-logo"));
}

TEST_F(IconCommandsTest, ExtensionsWhateverTheirCase) {
  TempDir dir;
  write_file(dir / "A.PNG", "");
  write_file(dir / "b.Svg", "");
  write_file(dir / "c.png", "");
  EXPECT_EQ(call(scan_project_icon, dir.path().string())["considered_extensions"], (Json{"png", "svg"}));
}

// A missing path, a file and an empty path all give a null icon and a report with every count zero
// and no extensions, not a failed command.
TEST_F(IconCommandsTest, NoFolder) {
  TempDir dir;
  write_file(dir / "file.png", "x");
  Json empty = {{"icon", nullptr},     {"images_considered", 0}, {"candidates", 0}, {"oversized", 0},
                {"inline_html_candidates", 0}, {"considered_extensions", Json::array()}};
  for (std::string path : {(dir / "missing").string(), (dir / "file.png").string(), std::string()}) {
    EXPECT_TRUE(call(find_project_icon, path).is_null()) << path;
    EXPECT_EQ(call(scan_project_icon, path), empty) << path;
  }
}

// The read resolves the relative path under a handle on the project folder. Once the file is
// replaced by a link leading out of that folder, the read gives nothing, and the whole search then
// finds no icon.
TEST_F(IconCommandsTest, TheWinnerIsReadOnlyInsideTheProject) {
  TempDir outside;
  TempDir dir;
  write_file(outside / "logo.png", "outside-bytes");
  write_file(dir / "assets/logo.png", "inside-bytes");
  platform::UniqueFd root(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root.valid());
  auto inside = read_as_data_url_within(root.get(), "assets/logo.png", (dir / "assets/logo.png").string());
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->data_url, data_url("image/png", "inside-bytes"));
  // The file found by the walk swapped for a link to another place before it is read.
  std::filesystem::remove(dir / "assets/logo.png");
  std::filesystem::create_symlink(outside / "logo.png", dir / "assets/logo.png");
  EXPECT_FALSE(read_as_data_url_within(root.get(), "assets/logo.png", (dir / "assets/logo.png").string()));
  EXPECT_TRUE(call(find_project_icon, dir.path().string()).is_null());
}

// read_icon_file follows a link given as the path itself, takes the type from the extension in any
// letter case, and accepts exactly IMAGE_SIZE_LIMIT bytes but not one more. A text file, a folder,
// a dangling link, a named pipe and a missing file all give null.
TEST_F(IconCommandsTest, ReadIconFile) {
  TempDir dir;
  write_file(dir / "pick.PNG", "png-bytes");
  write_file(dir / "vector.svg", "<svg/>");
  write_file(dir / "limit.gif", std::string(IMAGE_SIZE_LIMIT, 'g'));
  write_file(dir / "over.gif", std::string(IMAGE_SIZE_LIMIT + 1, 'g'));
  write_file(dir / "notes.txt", "x");
  std::filesystem::create_directories(dir / "folder.png");
  std::filesystem::create_symlink(dir / "vector.svg", dir / "link.svg");
  std::filesystem::create_symlink(dir / "gone.png", dir / "dangling.png");
  ::mkfifo((dir / "pipe.png").c_str(), 0644);
  struct Case {
    const char* name;
    std::optional<std::string> url;
  } cases[] = {
      {"pick.PNG", data_url("image/png", "png-bytes")},
      {"vector.svg", data_url("image/svg+xml", "<svg/>")},
      {"link.svg", data_url("image/svg+xml", "<svg/>")},
      {"limit.gif", data_url("image/gif", std::string(IMAGE_SIZE_LIMIT, 'g'))},
      {"over.gif", std::nullopt},
      {"notes.txt", std::nullopt},
      {"folder.png", std::nullopt},
      {"dangling.png", std::nullopt},
      {"pipe.png", std::nullopt},
      {"missing.png", std::nullopt},
  };
  for (const Case& c : cases) {
    Json icon = call(read_icon_file, (dir / c.name).string());
    if (!c.url) {
      EXPECT_TRUE(icon.is_null()) << c.name;
      continue;
    }
    // The source path is the path as given, so link.svg reports the link, not its target.
    EXPECT_EQ(icon, (Json{{"data_url", *c.url}, {"source_path", (dir / c.name).string()}})) << c.name;
  }
}

}  // namespace
}  // namespace tolvane::icon

/*
 * Checks walk_folder_tree on a small temporary tree. With a depth limit of 3, depths, kinds and
 * pruning must match an expected map. Returning stop must end the walk at exactly the second
 * entry. A missing root must fail with the system's error text.
 */
#include "platform/tree_walk.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tolvane::platform {
namespace {

TEST(FolderTreeWalk, DepthPruningStopAndLinks) {
  testing::TempDir dir;
  testing::write_file(dir / "a.txt", "");
  testing::write_file(dir / "one/two/three/deep.txt", "");
  testing::write_file(dir / "skip/hidden.txt", "");
  // If the link were followed, "link-to-one/two" and further paths would appear in `seen`.
  std::filesystem::create_symlink(dir / "one", dir / "link-to-one");

  std::map<std::string, std::pair<int, TreeEntryKind>> seen;
  auto visit = [&](const TreeEntry& entry) {
    seen[std::string(entry.path)] = {entry.depth, entry.kind};
    // `name` must be the final part of `path`.
    EXPECT_TRUE(entry.path.ends_with(entry.name));
    return entry.name == "skip" ? TreeStep::prune : TreeStep::go_on;
  };
  int unreadable = 0;
  // Depth 3 keeps deep.txt, at depth 4, out of the results.
  ASSERT_TRUE(walk_folder_tree(dir.path(), 3, visit, [&](std::string_view) { ++unreadable; }).ok());
  const std::map<std::string, std::pair<int, TreeEntryKind>> expected = {
      {"a.txt", {1, TreeEntryKind::file}},
      {"one", {1, TreeEntryKind::directory}},
      {"one/two", {2, TreeEntryKind::directory}},
      {"one/two/three", {3, TreeEntryKind::directory}},  // reported, not entered
      {"skip", {1, TreeEntryKind::directory}},           // pruned: its file is not reported
      {"link-to-one", {1, TreeEntryKind::link}},         // never followed
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(unreadable, 0);

  int visited = 0;
  ASSERT_TRUE(walk_folder_tree(dir.path(), 8, [&](const TreeEntry&) { return ++visited == 2 ? TreeStep::stop : TreeStep::go_on; },
                        [](std::string_view) {})
                  .ok());
  // Exactly 2 shows that no entry was visited after stop, whatever the directory order.
  EXPECT_EQ(visited, 2);

  auto missing = walk_folder_tree(dir / "missing", 8, visit, [](std::string_view) {});
  ASSERT_FALSE(missing.ok());
  // The text format is the one system_error_text produces.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tolvane::platform

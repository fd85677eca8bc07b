/*
 * Tests the parallel walk of walk.h against real temporary trees. walk_all copies every visited
 * entry out under a mutex and sorts the copies with walk_order_less, so a result does not depend
 * on the thread count. reference_order gives the expected one-threaded order from std::filesystem.
 * make_tree builds a wide tree holding a link to a folder. make_deep_comb and remove_tree_at build
 * and remove, through descriptors only, a tree deeper than one path may hold. The deep test lowers
 * the descriptor limit around the walk and restores it before checking.
 */
#include "platform/walk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "tests/support/temp_dir.h"

namespace tolvane::platform {
namespace {

using tolvane::testing::TempDir;
using tolvane::testing::write_file;

// A copy of what the visitor was handed: a WalkEntry's name and descriptor last only for the call,
// while `position` keeps its folder node alive through the shared pointer.
struct Seen {
  WalkPosition position;
  std::string path;
  EntryType type;
  std::uint32_t depth;
};

std::vector<Seen> walk_all(const std::filesystem::path& root, unsigned threads, std::uint32_t max_depth = 0,
                           std::function<bool(std::string_view, std::uint32_t)> enter = {}) {
  auto fd = open_directory(root);
  EXPECT_TRUE(fd.ok());
  std::mutex mutex;
  std::vector<Seen> seen;
  WalkOptions options;
  options.threads = threads;
  options.max_depth = max_depth;
  options.enter = std::move(enter);
  // Up to `threads` threads call this at once, so the push is under the mutex; the check on
  // `worker` tests the [0, threads) promise.
  options.visit = [&](unsigned worker, const WalkEntry& entry) {
    EXPECT_LT(worker, threads);
    std::lock_guard lock(mutex);
    seen.push_back(Seen{entry.position(), relative_path(*entry.dir, entry.name), entry.type, entry.depth});
  };
  walk_tree(fd->get(), options);
  // Sorting by walk_order_less turns any arrival order into the one-threaded order, so results
  // from 1, 3 or 8 threads compare element by element.
  std::sort(seen.begin(), seen.end(),
            [](const Seen& a, const Seen& b) { return walk_order_less(a.position, b.position); });
  return seen;
}

// What a plain one-threaded pre-order walk in listing order meets (no links followed).
std::vector<std::string> reference_order(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
    // is_directory follows links, so the added !is_symlink skips real folders only: link-to-a0 is
    // kept as an entry, as walk_tree visits it. The iterator does not enter a linked folder unless
    // asked to.
    if (it->is_directory() && !it->is_symlink()) continue;
    out.push_back(it->path().lexically_relative(root).string());
  }
  return out;
}

// Six folders a0..a5 of five subfolders with seven files each (210 files), six top-level .md files
// and one link: 217 non-folder entries in all.
void make_tree(const std::filesystem::path& root) {
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 5; ++b) {
      for (int f = 0; f < 7; ++f) {
        write_file(root / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("f" + std::to_string(f) + ".txt"), "x");
      }
    }
    write_file(root / ("top" + std::to_string(a) + ".md"), "x");
  }
  std::filesystem::create_directory_symlink(root / "a0", root / "link-to-a0");
}

TEST(WalkTest, PositionsGiveTheOneThreadedOrderWhateverTheThreads) {
  TempDir dir;
  make_tree(dir.path());
  const auto expected = reference_order(dir.path());
  for (unsigned threads : {1u, 3u, 8u}) {
    std::vector<std::string> got;
    for (const Seen& seen : walk_all(dir.path(), threads)) got.push_back(seen.path);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i << " with " << threads << " threads";
  }
}

TEST(WalkTest, LinksAreReportedNotEntered) {
  TempDir dir;
  make_tree(dir.path());
  auto seen = walk_all(dir.path(), 4);
  // Were the link followed, a0's 35 files would appear again under "link-to-a0/"; the count of
  // such paths must be 0.
  auto link = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.path == "link-to-a0"; });
  ASSERT_NE(link, seen.end());
  EXPECT_EQ(link->type, EntryType::symlink);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.path.starts_with("link-to-a0/"); }), 0);
}

TEST(WalkTest, DepthLimitAndPruning) {
  TempDir dir;
  write_file(dir / "one.txt", "");
  write_file(dir / "d1/two.txt", "");
  write_file(dir / "d1/d2/three.txt", "");
  write_file(dir / "skip/two.txt", "");
  struct Case {
    std::uint32_t max_depth;
    std::set<std::string> expected;
  } cases[] = {
      {1, {"one.txt"}},
      {2, {"one.txt", "d1/two.txt"}},
      {0, {"one.txt", "d1/two.txt", "d1/d2/three.txt"}},
  };
  for (const Case& c : cases) {
    std::set<std::string> got;
    // `enter` refuses "skip" at any depth, so skip/two.txt never appears, even with no limit. With
    // max_depth 1, d1 sits at depth 1 and is not entered, leaving only one.txt; with 2, d2 is not
    // entered.
    for (const Seen& s : walk_all(dir.path(), 2, c.max_depth, [](std::string_view name, std::uint32_t) { return name != "skip"; })) {
      got.insert(s.path);
      // The depth is the number of slashes plus one: "d1/d2/three.txt" has two slashes and depth
      // 3.
      EXPECT_EQ(s.depth, std::count(s.path.begin(), s.path.end(), '/') + 1u) << s.path;
    }
    EXPECT_EQ(got, c.expected) << "max depth " << c.max_depth;
  }
}

// Makes `levels` nested folders below `root` (beyond what one path may hold), each holding
// a file and a side folder, so every level still has work pending when the walk goes down.
void make_deep_comb(int root_fd, int levels) {
  // A 40-byte name plus its separator gives 41 bytes per level.
  const std::string name(40, 'd');
  // A duplicate, so the loop can close each level's descriptor, the first included, without
  // closing the caller's root.
  int fd = ::dup(root_fd);
  for (int level = 0; level < levels; ++level) {
    ASSERT_EQ(::mkdirat(fd, "side", 0755), 0);
    int side = ::openat(fd, "side", O_RDONLY | O_DIRECTORY);
    ::close(::openat(side, "leaf.txt", O_CREAT | O_WRONLY, 0644));
    ::close(side);
    ::close(::openat(fd, "file.txt", O_CREAT | O_WRONLY, 0644));
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    // The next level is opened before the current one is closed, so at most one descriptor of the
    // chain stays open.
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
}

// Removes what make_deep_comb made, without long paths.
void remove_tree_at(int dir_fd) {
  DirListing listing;
  {
    // A fresh descriptor of the same folder is listed from its start and closed at the end of the
    // block. The listing is read whole before anything is unlinked, so removals do not disturb it.
    UniqueFd fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(list_directory(fd.get(), listing).ok());
  }
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (listing.type(i) == EntryType::directory) {
      UniqueFd child(::openat(dir_fd, listing.c_name(i), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
      // The child is emptied first because AT_REMOVEDIR refuses a folder that still holds entries;
      // the recursion keeps one descriptor per level, which is why it runs after the limit is
      // restored.
      remove_tree_at(child.get());
      ::unlinkat(dir_fd, listing.c_name(i), AT_REMOVEDIR);
    } else {
      ::unlinkat(dir_fd, listing.c_name(i), 0);
    }
  }
}

TEST(WalkTest, DeepTreeNeedsNeitherLongPathsNorManyDescriptors) {
  TempDir dir;
  constexpr int kLevels = 400;  // 400 × 41 bytes: four times what one path may hold
  auto root = open_directory(dir.path());
  ASSERT_TRUE(root.ok());
  make_deep_comb(root->get(), kLevels);

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  // A walk that kept all 400 levels open would run out. Since folders that cannot be opened are
  // passed over silently, the counts below would fall short rather than the call fail.
  low.rlim_cur = 96;  // far fewer descriptors than levels
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto seen = walk_all(dir.path(), 4);
  ::setrlimit(RLIMIT_NOFILE, &saved);

  std::size_t files = 0, leaves = 0;
  std::uint32_t deepest = 0;
  for (const Seen& s : seen) {
    (s.path.ends_with("/leaf.txt") || s.path == "side/leaf.txt" ? leaves : files) += 1;
    deepest = std::max(deepest, s.depth);
  }
  EXPECT_EQ(files, static_cast<std::size_t>(kLevels));
  EXPECT_EQ(leaves, static_cast<std::size_t>(kLevels));
  // Level k lies inside k folders, so its side/leaf.txt has depth k+2; the last level, 399, gives
  // 401.
  EXPECT_EQ(deepest, static_cast<std::uint32_t>(kLevels + 1));
  remove_tree_at(root->get());
}

TEST(WalkTest, CancelStopsTheWalk) {
  TempDir dir;
  make_tree(dir.path());
  auto fd = open_directory(dir.path());
  ASSERT_TRUE(fd.ok());
  // Cancel is set before the walk starts, so not one entry may be visited; `visits` is atomic
  // because four threads may call the visitor.
  std::atomic<bool> cancel{true};
  std::atomic<int> visits{0};
  WalkOptions options;
  options.threads = 4;
  options.cancel = &cancel;
  options.visit = [&](unsigned, const WalkEntry&) { ++visits; };
  walk_tree(fd->get(), options);
  EXPECT_EQ(visits.load(), 0);
}

}  // namespace
}  // namespace tolvane::platform

#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_OWN_ALLOCATOR 1
#endif

namespace tolvane::platform {
namespace {

constexpr long kMiB = 1024 * 1024;

long resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
  }
  return -1;
}

TEST(ReleaseThreadMemory, GivesBackTheFreeTopOfTheCallingThreadsPool) {
#if defined(TOLVANE_OWN_ALLOCATOR) || !defined(__GLIBC__)
  GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
#endif
  tune_allocator();
  long freed = 0, released = 0;
  // Blocks freed in the reverse order of their allocation all end up in the free top of
  // this thread's pool, which trimming the pools leaves alone.
  std::thread([&] {
    std::vector<char*> blocks;
    blocks.reserve(4);  // nothing of this thread's but the blocks lies between them
    for (int i = 0; i < 4; ++i) {
      blocks.push_back(static_cast<char*>(std::malloc(12 * kMiB)));
      std::memset(blocks.back(), 1, 12 * kMiB);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
    release_free_memory();
    freed = resident_bytes();
    release_thread_memory();
    released = resident_bytes();
  }).join();
  // 48 MiB were free at the top, of which 16 MiB stay for the next large reply.
  EXPECT_LT(released, freed - 24 * kMiB) << "resident after the free " << freed / kMiB << " MiB, after the release "
                                         << released / kMiB << " MiB";
}

}  // namespace
}  // namespace tolvane::platform

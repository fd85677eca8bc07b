#include "platform/memory.h"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace tolvane::platform {

void tune_allocator() {
#ifdef __GLIBC__
  // A fixed threshold also stops glibc from raising it after each large free, which is what
  // lets megabyte buffers settle in the pools for good.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
#endif
}

void release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace tolvane::platform

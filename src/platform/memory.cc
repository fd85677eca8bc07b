#include "platform/memory.h"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace tolvane::platform {

void tune_allocator() {
#ifdef __GLIBC__
  // Fixed thresholds: glibc's own ones start low and move after each large free, so the
  // first large replies would map and fault in fresh memory again and again. The trim
  // threshold also bounds the free memory another thread's pool keeps at its top, which
  // malloc_trim does not give back; lower ones make every large reply fault in its pages anew.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
#endif
}

void release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace tolvane::platform

#include "platform/memory.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tolvane::platform {

namespace {

constexpr int kMmapThreshold = 32 * 1024 * 1024;
constexpr int kTrimThreshold = 64 * 1024 * 1024;
constexpr int kTopPad = 128 * 1024;  // glibc's own default
// What a pool keeps at its top once replies pause: the next large reply finds that much of
// its memory in place instead of faulting in every page anew.
constexpr int kKeptTop = 16 * 1024 * 1024;

// glibc's free() shrinks a thread pool's top only when it frees a block of at least 64 KiB
// there, and only if the top then exceeds the trim threshold; malloc_trim never does.
constexpr std::size_t kTrimBlock = 128 * 1024;

// One thread at a time changes the settings below, so none restores them while another
// still needs them changed.
std::mutex trim_window;

}  // namespace

void tune_allocator() {
#ifdef __GLIBC__
  // Fixed thresholds: glibc's own ones start low and move after each large free, so the
  // first large replies would map and fault in fresh memory again and again. The trim
  // threshold also bounds the free memory another thread's pool keeps at its top while
  // replies follow each other; lower ones make every large reply fault in its pages anew.
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  mallopt(M_TOP_PAD, kTopPad);
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
#endif
}

void release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void release_thread_memory() {
#ifdef __GLIBC__
  // Freeing one large block from this thread's pool with the threshold at zero shrinks the
  // pool's top down to the pad. Both settings are single words that other threads' malloc
  // and free read without a lock: for the moment they are changed, one of them may see the
  // new values and shrink its own pool's top too (costing it fresh pages on its next large
  // reply) or grow its pool by more address space than it needs (untouched, so not
  // resident), and nothing else.
  std::lock_guard lock(trim_window);
  mallopt(M_TRIM_THRESHOLD, 0);
  mallopt(M_TOP_PAD, kKeptTop);
  void* volatile block = std::malloc(kTrimBlock);  // volatile: the pair must not be optimised away
  std::free(block);
  mallopt(M_TOP_PAD, kTopPad);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

}  // namespace tolvane::platform

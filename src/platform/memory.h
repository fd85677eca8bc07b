// The allocator's behaviour for a long-running process that now and then builds replies of
// many megabytes on many threads: without care each thread's pool keeps what it once held.
#pragma once

namespace tolvane::platform {

// Call once at start, before other threads exist: blocks of 1 MiB and more are mapped on
// their own and go back to the system as soon as they are freed, and the number of
// per-thread pools is bounded by the number of cores.
void tune_allocator();

// Gives the free memory that the allocator's pools still hold back to the system. Takes a
// few milliseconds at most; call it after large replies, not per call.
void release_free_memory();

}  // namespace tolvane::platform

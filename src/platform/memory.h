// The allocator's behaviour for a long-running process that now and then builds replies of
// many megabytes on many threads. Fresh memory is dear (every page is faulted in), so blocks
// are kept and reused while replies follow each other; what the pools hold is given back
// once they pause.
#pragma once

namespace tolvane::platform {

// Call once at start: blocks under 32 MiB come from the allocator's pools (and are reused),
// up to 64 MiB may stay free at the top of each thread's pool (only the
// main pool's top goes back when the pools are trimmed), and the number of
// per-thread pools is bounded by the number of cores.
void tune_allocator();

// Gives the free memory that the allocator's pools still hold back to the system. Takes a
// few milliseconds at most; call it once large replies pause, not per call.
void release_free_memory();

}  // namespace tolvane::platform

// The allocator's behaviour for a long-running process that now and then builds replies of
// many megabytes on many threads. Fresh memory is dear (every page is faulted in), so blocks
// are kept and reused while replies follow each other; what the pools hold is given back
// once they pause.
#pragma once

namespace tolvane::platform {

// Call once at start, before other threads run: blocks under 32 MiB come from the
// allocator's pools (and are reused), up to 64 MiB may stay free at the top of each
// thread's pool while replies follow each other, and the number of per-thread pools is
// bounded by the number of cores.
void tune_allocator();

// Gives back to the system the free blocks of every pool and the free top of the main
// thread's pool. Takes a few milliseconds at most; call it once large replies pause, not
// per call.
void release_free_memory();

// Gives back the free top of the calling thread's own pool, which release_free_memory()
// does not reach, except 16 MiB kept for the next large reply: call it, once large replies
// pause, on each thread that builds them. Takes a few milliseconds at most; safe to call
// from several threads at once. Leaves the allocator's settings as tune_allocator() sets them.
void release_thread_memory();

}  // namespace tolvane::platform

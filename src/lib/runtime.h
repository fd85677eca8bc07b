// The asynchronous runtime: a pool of workers for asynchronous commands, a separate pool
// for blocking work (file reads, walks, history reads), a pool for commands known to wait
// on something stalled (a folder whose Git hangs), so that they never hold a worker the
// other commands need, and one thread for the page's database, so that its statements run
// in order and never wait behind Git, scan or history work.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace tolvane {

namespace detail {
// Marks the calling pool thread as background work, once: it yields the processor to the
// main, I/O and database threads, and so do the programs it starts.
void enter_background_thread();
}  // namespace detail

class Runtime {
 public:
  Runtime();  // sizes the pools from the number of cores
  // The stalled pool has max(16, 2 * workers) threads.
  Runtime(std::size_t workers, std::size_t blocking);
  ~Runtime();  // waits for queued work to finish (unless shut down)

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::thread_pool& workers() { return workers_; }
  asio::thread_pool& blocking() { return blocking_; }

  // Queues `fn` on the worker pool.
  template <class F>
  void spawn(F&& fn) {
    asio::post(workers_, [fn = std::forward<F>(fn)]() mutable {
      detail::enter_background_thread();
      fn();
    });
  }

  // Queues `fn` on the stalled pool: for a command that is expected to wait long on
  // something that does not answer, so that it never takes a worker from spawn()'s work.
  template <class F>
  void spawn_stalled(F&& fn) {
    asio::post(stalled_, [fn = std::forward<F>(fn)]() mutable {
      detail::enter_background_thread();
      fn();
    });
  }

  // Queues `fn` on the database thread.
  template <class F>
  void run_database(F&& fn) {
    asio::post(database_, std::forward<F>(fn));
  }

  // Ends the runtime for good: work not yet started is dropped, and work already running
  // may finish within `grace`. True when every thread has ended; false when some work was
  // still running, in which case the process must end without unwinding (std::_Exit),
  // since that work may still use what the caller owns.
  bool shut_down(std::chrono::milliseconds grace);

  // Runs `fn` on the blocking pool; the future holds its result.
  template <class F>
  auto run_blocking(F&& fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto future = task->get_future();
    asio::post(blocking_, [task] {
      detail::enter_background_thread();
      (*task)();
    });
    return future;
  }

  // Runs `fn` on the blocking pool and waits at most `limit` for it. On time-out
  // the work goes on in the background and nothing is returned.
  template <class F>
  auto run_blocking_for(F&& fn, std::chrono::milliseconds limit)
      -> std::optional<std::invoke_result_t<F>> {
    auto future = run_blocking(std::forward<F>(fn));
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
  asio::thread_pool stalled_;
  asio::thread_pool database_{1};
  bool shut_down_ = false;
};

}  // namespace tolvane

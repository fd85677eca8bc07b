// The asynchronous runtime: a pool of workers for asynchronous commands and a
// separate pool for blocking work (file reads, walks, history reads).
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace tolvane {

class Runtime {
 public:
  Runtime();  // sizes both pools from the number of cores
  Runtime(std::size_t workers, std::size_t blocking);
  ~Runtime();  // waits for queued work to finish

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::thread_pool& workers() { return workers_; }
  asio::thread_pool& blocking() { return blocking_; }

  // Queues `fn` on the worker pool.
  template <class F>
  void spawn(F&& fn) {
    asio::post(workers_, std::forward<F>(fn));
  }

  // Runs `fn` on the blocking pool; the future holds its result.
  template <class F>
  auto run_blocking(F&& fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto future = task->get_future();
    asio::post(blocking_, [task] { (*task)(); });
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
};

}  // namespace tolvane

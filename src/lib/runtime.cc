#include "lib/runtime.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

namespace tolvane {

namespace {
std::size_t cores() { return std::max(2u, std::thread::hardware_concurrency()); }

// How much lower than the rest of the program the pools run (and the Git, scan and history
// work they start): under load the page's statements and replies come first.
constexpr int kBackgroundNice = 10;
}  // namespace

void detail::enter_background_thread() {
  thread_local bool entered = false;
  if (entered) return;
  entered = true;
  // On Linux the nice value belongs to the thread; lowering it needs no privilege.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  ::setpriority(PRIO_PROCESS, tid, std::min(19, ::getpriority(PRIO_PROCESS, tid) + kBackgroundNice));
}

Runtime::Runtime() : Runtime(cores(), std::max<std::size_t>(8, cores() * 2)) {}

Runtime::Runtime(std::size_t workers, std::size_t blocking)
    : workers_(workers), blocking_(blocking), stalled_(std::max<std::size_t>(16, workers * 2)) {}

Runtime::~Runtime() {
  if (shut_down_) return;  // joined there
  database_.join();
  workers_.join();
  stalled_.join();
  blocking_.join();
}

bool Runtime::shut_down(std::chrono::milliseconds grace) {
  if (shut_down_) return true;
  database_.stop();
  workers_.stop();
  stalled_.stop();
  blocking_.stop();
  auto joined = std::async(std::launch::async, [this] {
    database_.join();
    workers_.join();
    stalled_.join();
    blocking_.join();
  });
  if (joined.wait_for(grace) != std::future_status::ready) {
    // The joining thread stays behind; the caller ends the process.
    new std::future<void>(std::move(joined));
    return false;
  }
  shut_down_ = true;
  return true;
}

}  // namespace tolvane

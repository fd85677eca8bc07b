#include "lib/runtime.h"

#include <algorithm>
#include <thread>

namespace tolvane {

namespace {
std::size_t cores() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

Runtime::Runtime() : Runtime(cores(), std::max<std::size_t>(8, cores() * 2)) {}

Runtime::Runtime(std::size_t workers, std::size_t blocking) : workers_(workers), blocking_(blocking) {}

Runtime::~Runtime() {
  workers_.join();
  blocking_.join();
}

}  // namespace tolvane

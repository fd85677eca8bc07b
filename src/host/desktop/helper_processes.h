// The helper processes WebKit starts as children of this process (network and web
// processes): finding those that run a given WebKit program, and waiting for them to end.
#pragma once

#include <chrono>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tolvane::host {

// This process's children whose executable file is named `program`, such as
// "WebKitNetworkProcess". Empty when there are none or /proc cannot tell.
std::vector<pid_t> child_processes_running(std::string_view program);

// Waits until each of `pids` has ended, or `limit` has passed, running the thread's
// default main context meanwhile. True when all have ended (one that had already gone
// counts as ended). Main thread only.
bool wait_for_exit(const std::vector<pid_t>& pids, std::chrono::milliseconds limit);

}  // namespace tolvane::host

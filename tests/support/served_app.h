// `tolvane --serve` started by a test in its own temporary home, stopped (SIGTERM) when
// the object goes. Calls go to its /ipc over loopback with the launch's token.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvane::testing {

// The program under test (set by the build).
std::filesystem::path tolvane_binary();

struct HttpReply {
  int status = 0;
  std::string body;
  std::multimap<std::string, std::string> headers;
  std::string header(const std::string& name) const;
};

class ServedApp {
 public:
  // Starts the program with HOME and XDG_CONFIG_HOME below `home`, the extra environment
  // given and `--serve` followed by `options` (by default a fresh free port, so that no
  // test waits on a port kept from an earlier start); waits for its address line (or for
  // it to exit). `binary` is the program to start (a copy of it elsewhere, say).
  explicit ServedApp(const std::filesystem::path& home, std::map<std::string, std::string> env = {},
                     std::vector<std::string> options = {"--port", "0"},
                     const std::filesystem::path& binary = tolvane_binary());
  ~ServedApp();
  ServedApp(const ServedApp&) = delete;
  ServedApp& operator=(const ServedApp&) = delete;

  bool running() const { return port_ > 0; }
  // Reads the next address line (after a restart, the new process prints its own) and
  // switches to it, passing over other lines; false when the output ends first.
  bool next_address();
  // What it printed after the last address line read, until its output ends: call once it
  // has exited (or is about to).
  std::string rest_of_output();
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }
  // What it wrote to standard error so far (all of it once it has exited).
  std::string error_output();
  // Waits for the process to end; returns its exit status (-1 when killed by a signal).
  int wait();
  // Waits at most `limit`; the exit status, or nothing while it still runs.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // Sends SIGTERM without waiting.
  void terminate();
  // Sends SIGTERM and waits.
  int stop();

  // POST /ipc {cmd, args}: the parsed body ({"ok": …} or {"error": …}).
  nlohmann::ordered_json call(const std::string& cmd, const nlohmann::ordered_json& args = nlohmann::ordered_json::object());
  HttpReply request(const std::string& method, const std::string& path, const std::string& body = "",
                    std::multimap<std::string, std::string> headers = {});

 private:
  bool read_address();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  std::string token_;
  std::filesystem::path stderr_file_;
  int status_ = 0;
  bool exited_ = false;
};

}  // namespace tolvane::testing

/*
 * Starts the program as a child process with --serve and an environment built from the test
 * process's own, with its stdout on a pipe and its stderr in a file under the home. The
 * constructor reads stdout up to the address line to learn the port and token, which request and
 * call then use for loopback HTTP. wait, wait_for, terminate and stop share pid_, status_ and
 * exited_, so the child is reaped once, and the destructor stops a child that has not yet been
 * reaped.
 */
#include "tests/support/served_app.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <httplib.h>

#include "fuzz/seeds.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace tolvane::testing {

std::filesystem::path tolvane_binary() { return TOLVANE_BINARY; }

std::string HttpReply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

ServedApp::ServedApp(const std::filesystem::path& home, std::map<std::string, std::string> env,
                     std::vector<std::string> options, const std::filesystem::path& program) {
  std::filesystem::create_directories(home / "config");
  stderr_file_ = home / "stderr.txt";
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  vars["HOME"] = home.string();
  vars["XDG_CONFIG_HOME"] = (home / "config").string();
  // These entries are applied last, so a caller's entry overrides both the inherited value and
  // HOME or XDG_CONFIG_HOME.
  for (auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> env_storage;
  for (auto& [k, v] : vars) env_storage.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_storage) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out[2];
  // On failure pid_ stays -1 and port_ stays 0, so running() is false and wait returns -1.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The dup2 copy on stdout is not close-on-exec, while both pipe ends are, so the child keeps
  // only its stdout end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string binary = program.string();
  std::string serve = "--serve";
  std::vector<char*> argv = {binary.data(), serve.data()};
  for (std::string& option : options) argv.push_back(option.data());
  argv.push_back(nullptr);
  int rc = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    pid_ = -1;
    return;
  }
  out_fd_ = out[0];
  read_address();
}

bool ServedApp::next_address() { return read_address(); }

bool ServedApp::read_address() {
  // The address is a line of its own; reading ends after it or when the program exits.
  port_ = 0;
  token_.clear();
  const std::string prefix = "http://127.0.0.1:";
  bool more = true;
  while (more && port_ == 0) {
    std::string line;
    char c;
    more = false;
    // Reading one byte at a time means nothing past the newline is consumed; the rest stays in the
    // pipe for next_address and rest_of_output.
    while (::read(out_fd_, &c, 1) == 1) {
      if (c == '\n') {
        more = true;
        break;
      }
      line.push_back(c);
    }
    auto hash = line.find("/#token=");
    if (line.rfind(prefix, 0) == 0 && hash != std::string::npos) {
      port_ = std::stoi(line.substr(prefix.size(), hash - prefix.size()));
      token_ = line.substr(hash + 8);
    }
  }
  return port_ > 0;
}

std::string ServedApp::rest_of_output() {
  std::string out;
  char chunk[4096];
  ssize_t n;
  while (out_fd_ >= 0 && (n = ::read(out_fd_, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
  return out;
}

ServedApp::~ServedApp() {
  if (pid_ > 0 && !exited_) stop();
  if (out_fd_ >= 0) ::close(out_fd_);
}

std::string ServedApp::error_output() { return read_file(stderr_file_); }

int ServedApp::wait() {
  if (pid_ <= 0) return -1;
  if (!exited_) {
    // The call is retried when a signal interrupts waitpid; status_ is kept, so later calls return
    // the same code without waiting.
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    exited_ = true;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::optional<int> ServedApp::wait_for(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!exited_) {
    // The child is polled every 5 ms with WNOHANG, because waitpid itself has no timeout.
    pid_t done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void ServedApp::terminate() {
  if (pid_ > 0 && !exited_) ::kill(pid_, SIGTERM);
}

int ServedApp::stop() {
  if (pid_ > 0 && !exited_) ::kill(pid_, SIGTERM);
  return wait();
}

HttpReply ServedApp::request(const std::string& method, const std::string& path, const std::string& body,
                             std::multimap<std::string, std::string> headers) {
  if (method == "POST" && path == "/ipc") fuzz::keep_seed("ipc_call", body);
  httplib::Client client("127.0.0.1", port_);
  // The read timeout is 150 seconds; any method other than POST is sent as GET.
  client.set_read_timeout(150, 0);
  httplib::Headers h(headers.begin(), headers.end());
  httplib::Result r = method == "POST" ? client.Post(path, h, body, "application/json") : client.Get(path, h);
  HttpReply reply;
  // No reply at all leaves status 0 and an empty body.
  if (!r) return reply;
  reply.status = r->status;
  reply.body = r->body;
  reply.headers.insert(r->headers.begin(), r->headers.end());
  return reply;
}

nlohmann::ordered_json ServedApp::call(const std::string& cmd, const nlohmann::ordered_json& args) {
  HttpReply r = request("POST", "/ipc", nlohmann::ordered_json{{"cmd", cmd}, {"args", args}}.dump(),
                        {{"X-Tolvane-Token", token_}});
  auto parsed = nlohmann::ordered_json::parse(r.body, nullptr, false);
  // A body that is not JSON becomes {"http_status": N}; with no reply at all, N is 0.
  return parsed.is_discarded() ? nlohmann::ordered_json{{"http_status", r.status}} : parsed;
}

}  // namespace tolvane::testing

#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data/lock.h"
#include "data/startup.h"
#include "git/git_cache.h"
#include "app/invoke.h"
#include "platform/acl.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/sql_set.h"
#include "updates/updater.h"

namespace tolvane {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
// How long work still running when the host stops may take to finish.
constexpr std::chrono::milliseconds kShutdownGrace{1500};

struct Options {
  bool serve = false;
  std::optional<int> port;
};

constexpr const char* kUsage =
    "usage: tolvane [--serve [--port N]]\n"
    "  (no option)  open the desktop window\n"
    "  --serve      serve the app on 127.0.0.1 for a browser and print its address\n"
    "  --port N     the port for --serve (0: any free port; absent: the one used last time, if free)\n";

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "--serve") {
      options.serve = true;
    } else if (arg == "--port" && i + 1 < argc) {
      std::string_view value(argv[++i]);
      int port = -1;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
        return std::nullopt;
      }
      options.port = port;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// The built-in application context: the access list and the embedded front end. It is
// built once, on a thread with a large stack, before anything else runs.
struct Context {
  const Hosts* hosts = nullptr;
  const Acl* acl = nullptr;
  std::string failure;
};

void* build_context(void* out) {
  auto* context = static_cast<Context*>(out);
  try {
    context->acl = &Acl::built_in();
    if (!context->hosts->has_front_end()) context->failure = "the embedded front end has no index.html";
  } catch (const std::exception& e) {
    context->failure = e.what();
  }
  return nullptr;
}

Context build_context_on_large_stack(const Hosts& hosts) {
  Context context;
  context.hosts = &hosts;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_context, &context) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return context;
}

// The program's own path, read at start: after an update replaced the file, the running
// image's link points at the old, deleted file, and the restart must run the new one.
std::string own_executable() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Replaces this process with a fresh start of the same program and arguments. Every
// descriptor is closed on exec (the lock included), so the new process can take the lock.
[[noreturn]] void restart_process(const std::string& executable, const std::vector<std::string>& args) {
  std::fflush(nullptr);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(executable.c_str(), argv.data());
  std::fprintf(stderr, "tolvane: restart failed: %s\n", std::strerror(errno));
  std::_Exit(1);
}

void add_core_plugins(CommandHandler& handler, const Acl& acl, std::optional<platform::SqlSet>& sql,
                      Runtime& runtime) {
  using platform::SqlSet;
  // The handler runs on the main thread only to hand the call to the database thread.
  auto sql_command = [&sql, &runtime](Result<Json> (SqlSet::*method)(const Json&)) {
    return PluginCommand{CommandKind::sync, [&sql, &runtime, method](const Json& args, Reply reply) {
                           runtime.run_database([&sql, method, args, reply = std::move(reply)] {
                             if (!sql) return reply(fail("The database is not ready yet."));
                             try {
                               reply(((*sql).*method)(args));
                             } catch (const std::exception& e) {
                               reply(fail(e.what()));
                             }
                           });
                         }};
  };
  handler.add_plugin("plugin:sql|load", sql_command(&SqlSet::load));
  handler.add_plugin("plugin:sql|select", sql_command(&SqlSet::select));
  handler.add_plugin("plugin:sql|execute", sql_command(&SqlSet::execute));
  handler.add_plugin("plugin:sql|execute_batch", sql_command(&SqlSet::execute_batch));
  handler.add_plugin("plugin:sql|close", sql_command(&SqlSet::close));

  auto async = [](Result<Json> (*fn)(const Json&)) {
    return PluginCommand{CommandKind::async, [fn](const Json& args, Reply reply) { reply(fn(args)); }};
  };
  handler.add_plugin("plugin:opener|open_url", async(platform::open_url));
  handler.add_plugin("plugin:opener|reveal_item_in_dir", async(platform::reveal_item_in_dir));
  handler.add_plugin("plugin:shell|execute", {CommandKind::async, [&acl](const Json& args, Reply reply) {
                                                reply(platform::shell_execute(acl, args));
                                              }});
}

bool has_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

Result<std::filesystem::path> resolve_config_dir(std::string_view bundle_identifier) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / bundle_identifier;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') {
    return fail("The configuration folder could not be found because HOME is not set.");
  }
  return std::filesystem::path(home) / ".config" / bundle_identifier;
}

int run(int argc, char** argv, const Hosts& hosts) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  platform::tune_allocator();
  // A file size limit (ulimit -f) must fail the one write that passes it, as a full disk
  // does, not kill the program in the middle of it.
  ::signal(SIGXFSZ, SIG_IGN);

  Context context = build_context_on_large_stack(hosts);
  if (!context.failure.empty()) {
    std::fprintf(stderr, "the generated application context panicked during creation: %s\n", context.failure.c_str());
    return 101;
  }

  const std::string executable = own_executable();
  const std::vector<std::string> args(argv, argv + argc);

  // Declared first, so that whatever way this function ends, the lock is released last.
  std::optional<data::DataLock> lock;
  std::optional<platform::SqlSet> sql;
  Runtime runtime;
  git::GitCache git_cache;
  App app{app_config(), {}, git_cache, runtime, [&] { restart_process(executable, args); }};
  CommandHandler handler(app, *context.acl);
  add_core_plugins(handler, *context.acl, sql, runtime);

  // Runs on the host's main thread once its loop is ready, before anything is served.
  SetupStep setup = [&]() -> Status {
    auto found = resolve_config_dir(app.config.bundle_identifier);
    if (!found) return std::move(found).take_error();
    auto taken = data::lock_data(*found);
    if (!taken) return std::move(taken).take_error();
    lock.emplace(std::move(*taken));
    // The database layer refuses symbolic links anywhere in a path; a configuration folder
    // reached through one (a linked ~/.config) is used by its real path.
    std::error_code ec;
    auto dir = std::make_optional(std::filesystem::canonical(*found, ec));
    if (ec) return fail(platform::system_error_text(ec.value()));
    auto prepared = runtime.run_blocking([&] { return data::prepare_startup(*dir); }).get();
    if (!prepared) return prepared;
    TOLVANE_TRY(data::make_data_private(*dir));
    // An update download killed in an earlier run may have left its file beside the program.
    if (!executable.empty() && updates::check_replaceable(executable)) updates::remove_update_leftovers(executable);
    app.config_dir = *dir;
    sql.emplace(*dir / "tolvane.db");
    return {};
  };

  int status = 1;
  if (options->serve) {
    status = hosts.browser(handler, setup, options->port);
  } else if (hosts.desktop && has_display()) {
    status = hosts.desktop(handler, setup);
  } else {
    std::fputs("tolvane: no display to open a window on. Run `tolvane --serve` to use Tolvane in a browser.\n", stderr);
  }

  // The host has stopped (a signal, or the window closed). The page's running statement and
  // every child process are stopped, the pools end and the database closes. The lock is
  // never released by hand: it goes with the process, so a second instance can never start
  // while this one still runs, its exit handlers included.
  if (sql) sql->interrupt();
  platform::cancel_all_processes();
  if (!runtime.shut_down(kShutdownGrace)) {
    std::fputs("tolvane: work still running at exit was abandoned.\n", stderr);
    std::fflush(nullptr);
    // The kernel closes the lock's descriptor only after every thread has ended.
    std::_Exit(status);
  }
  sql.reset();
  if (lock) lock->keep_until_exit();
  return status;
}

}  // namespace tolvane

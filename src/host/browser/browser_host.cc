// The browser host: the embedded front end and the command bridge over loopback HTTP,
// for headless use and end-to-end tests. Binds 127.0.0.1 only; every bridge request
// carries the launch's random token; foreign Host or Origin headers are refused.
#include <signal.h>
#include <sodium.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <fmt/format.h>
#include <httplib.h>

#include "host/assets.h"
#include "host/browser/dialogs.h"
#include "host/browser/events.h"
#include "host/host.h"
#include "lib/app_config.h"
#include "platform/json_text.h"

namespace tolvane::host {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kLoopback = "127.0.0.1";

std::string random_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool same_secret(std::string_view given, std::string_view expected) {
  return given.size() == expected.size() &&
         sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

std::string reply_body(const Result<Json>& result) {
  Json body = result ? Json{{"ok", *result}} : Json{{"error", result.error()}};
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void forbid(httplib::Response& res) {
  res.status = 403;
  res.set_content("Forbidden", "text/plain");
}

void register_desktop_only_commands(CommandHandler& handler) {
  for (const char* name : {"register", "unregister", "unregister_all", "is_registered"}) {
    handler.add_plugin(std::string("plugin:global-shortcut|") + name,
                       {CommandKind::sync, [](const Json&, Reply reply) {
                          reply(fail("Global shortcuts are available only in the desktop window."));
                        }});
  }
  for (const char* name : {"show", "set_focus", "unminimize"}) {
    handler.add_plugin(std::string("plugin:window|") + name, {CommandKind::sync, [](const Json&, Reply reply) {
                                                                reply(fail("Window control is available only in the desktop window."));
                                                              }});
  }
}

}  // namespace

int run_browser_host(CommandHandler& handler, const SetupStep& setup, const BrowserOptions& options) {
  if (sodium_init() < 0) return report_setup_failure("The random number source could not be initialised.");

  // The main thread runs this loop: synchronous commands run here, as in the desktop host.
  asio::io_context main_loop;
  auto work = asio::make_work_guard(main_loop);

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_payload_max_length(64 * 1024 * 1024);

  // Requests are served only after the setup step, so the socket opens after it.
  if (Status s = setup(); !s) return report_setup_failure(s.error());
  register_desktop_only_commands(handler);
  add_browser_dialogs(handler);

  const int port = options.port == 0 ? server.bind_to_any_port(kLoopback) : options.port;
  if (port < 0 || (options.port != 0 && !server.bind_to_port(kLoopback, options.port))) {
    std::fprintf(stderr, "tolvane: cannot listen on %s:%d\n", kLoopback, options.port);
    return 1;
  }
  const std::string token = random_token();
  const std::string own_host = fmt::format("{}:{}", kLoopback, port);
  const std::string own_origin = "http://" + own_host;
  const std::string csp(content_security_policy());
  EventHub events;
  std::atomic<bool> stopping{false};

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Host") != own_host) {
      forbid(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != own_origin) {
      forbid(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post("/ipc", [&](const httplib::Request& req, httplib::Response& res) {
    if (!same_secret(req.get_header_value("X-Tolvane-Token"), token)) return forbid(res);
    auto parsed = platform::parse_json(req.body);
    Json call = parsed ? std::move(*parsed) : Json();
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
      res.status = 400;
      bool deep = !parsed && parsed.error() == platform::kNestedTooDeep;
      res.set_content(reply_body(fail(deep ? parsed.error() : "The request is not a command call.")), "application/json");
      return;
    }
    auto reply = std::make_shared<std::promise<Result<Json>>>();
    auto answered = reply->get_future();
    std::string cmd = call["cmd"].get<std::string>();
    Json args = call.contains("args") ? std::move(call["args"]) : Json::object();
    asio::post(main_loop, [&handler, reply, cmd = std::move(cmd), args = std::move(args)] {
      auto once = std::make_shared<std::once_flag>();
      handler.invoke(cmd, args, [reply, once](Result<Json> result) {
        std::call_once(*once, [&] { reply->set_value(std::move(result)); });
      });
    });
    // A call may never be answered (restart_app) or outlive the host: wait, but give up
    // when the host stops so that shutdown never hangs on a request.
    while (answered.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      if (stopping) {
        res.status = 503;
        res.set_content(reply_body(fail("Tolvane is shutting down.")), "application/json");
        return;
      }
    }
    res.set_content(reply_body(answered.get()), "application/json");
    res.set_header("Cache-Control", "no-store");
  });

  server.Get("/events", [&](const httplib::Request& req, httplib::Response& res) {
    if (!same_secret(req.get_param_value("token"), token)) return forbid(res);
    auto subscription = events.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscription](size_t, httplib::DataSink& sink) {
          std::string chunk = subscription->next(std::chrono::seconds(15));
          if (subscription->closed()) return false;
          const std::string frame = chunk.empty() ? std::string(": keep-alive\n\n") : "data: " + chunk + "\n\n";
          return sink.write(frame.data(), frame.size());
        },
        [subscription](bool) { subscription->close(); });
  });

  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = find_asset(req.path);
    if (!asset) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    res.set_header("Content-Security-Policy", csp);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", asset->path == "/index.html" ? "no-cache" : "max-age=31536000, immutable");
    res.set_content(asset->bytes.data(), asset->bytes.size(), std::string(asset->content_type));
  });

  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  std::printf("http://%s/#token=%s\n", own_host.c_str(), token.c_str());
  std::fflush(stdout);

  asio::signal_set signals(main_loop, SIGINT, SIGTERM);
  signals.async_wait([&](const std::error_code&, int) {
    stopping = true;
    events.close_all();
    server.stop();
    work.reset();
    main_loop.stop();
  });
  main_loop.run();
  listener.join();
  return 0;
}

}  // namespace tolvane::host

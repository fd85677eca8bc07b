// The browser host: the embedded front end and the command bridge over loopback HTTP,
// for headless use and end-to-end tests. Binds 127.0.0.1 only; every bridge request
// shows the random token the page was given, checked before its body is read: the page
// with a proof made from it (call_proof.h), which it sends only once the host has answered
// its challenge, programs given the printed address with the token itself. Foreign Host or
// Origin headers are refused.
#include <signal.h>
#include <sodium.h>

#include <cstdio>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <fmt/format.h>

#include "host/assets.h"
#include "host/browser/call_proof.h"
#include "host/browser/dialogs.h"
#include "host/browser/events.h"
#include "host/browser/http_server.h"
#include "host/browser/serve_port.h"
#include "host/host.h"
#include "host/reply.h"
#include "lib/app_config.h"
#include "platform/json_text.h"
#include "platform/memory.h"

namespace tolvane::host {

namespace {

using Json = nlohmann::ordered_json;

// The largest real call is a 1 MiB project summary, which JSON escaping can grow six-fold.
constexpr std::size_t kCallLimit = 8 * 1024 * 1024;
constexpr std::string_view kCallTooLarge = "This call is larger than 8 MB, the most a call may carry.";
constexpr std::chrono::seconds kEventKeepAlive{15};
// The allocator's free memory goes back once large replies have paused this long.
constexpr std::chrono::milliseconds kReleaseDelay{200};

std::string random_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool same_secret(const std::string* given, std::string_view expected) {
  return given && given->size() == expected.size() &&
         sodium_memcmp(given->data(), expected.data(), expected.size()) == 0;
}

// The value of `name` in an undecoded query ("token=…&x=1"), or empty.
std::string query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// The page's proof of a call: its header, or on the event stream (which cannot send
// headers) the "proof" of its query. Programs send the token instead.
std::string proof_of(const HttpRequest& req) {
  if (req.path == "/events") return query_value(req.query, "proof");
  const std::string* proof = req.header("x-tolvane-proof");
  return proof ? *proof : std::string();
}

// Whether the request shows the token itself (programs given the printed address) rather
// than a proof made from it (the page).
bool shows_token(const HttpRequest& req) {
  return req.path == "/events" ? !query_value(req.query, "token").empty() : req.header("x-tolvane-token") != nullptr;
}

HttpResponse json_response(int status, Result<Json> result) {
  ReplyParts parts = reply_parts(std::move(result), false);
  HttpResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  response.body.emplace_back(std::move(parts.head));
  if (!parts.middle.empty()) {
    response.body.emplace_back(std::move(parts.middle));
    response.body.emplace_back(std::move(parts.tail));
  }
  return response;
}

HttpResponse forbidden() {
  HttpResponse response;
  response.status = 403;
  response.headers = {{"Content-Type", "text/plain"}};
  response.body.emplace_back(std::string("Forbidden"));
  response.close = true;
  return response;
}

HttpResponse plain(int status, const char* text) {
  HttpResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain"}};
  response.body.emplace_back(std::string(text));
  return response;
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

  // Requests are served only after the setup step, so the socket opens after it.
  if (Status s = setup(); !s) return report_setup_failure(s.error());
  register_desktop_only_commands(handler);
  add_browser_dialogs(handler);

  std::string token;  // set once the port is known, before anything is served
  TokenKey key{};
  SeenProofs seen;  // the I/O thread's, like `admit`
  const std::string csp(content_security_policy());
  EventHub events;
  std::string own_host, own_origin;

  // Free memory goes back to the system once large replies have paused for a moment; while
  // they follow each other, their memory is reused. The database thread builds the largest
  // replies (selects' rows), so its own pool is trimmed there, after the statement it runs.
  asio::steady_timer release_timer(main_loop);
  auto schedule_release = [&] {
    asio::post(main_loop, [&] {
      release_timer.expires_after(kReleaseDelay);
      release_timer.async_wait([&handler](const std::error_code& ec) {
        if (ec) return;
        platform::release_free_memory();
        handler.app().runtime.run_database(platform::release_thread_memory);
      });
    });
  };

  HttpHandlers handlers;
  // Whether a bridge request shows the token, or a proof made with it that was not seen before.
  auto holds_token = [&](const HttpRequest& req) {
    if (shows_token(req)) {
      std::string given = req.path == "/events" ? query_value(req.query, "token") : *req.header("x-tolvane-token");
      return same_secret(&given, token);
    }
    return check_call_proof(seen, key, req.method, req.path, proof_of(req), proof_clock_ms()) == ProofVerdict::accepted;
  };
  handlers.admit = [&](const HttpRequest& req) {
    HttpAdmission admission;
    const std::string* host = req.header("host");
    const std::string* origin = req.header("origin");
    if (!host || *host != own_host || (origin && *origin != own_origin)) {
      admission.refusal = forbidden();
    } else if (req.path == "/ipc") {
      if (req.method != "POST") {
        admission.refusal = plain(405, "Method Not Allowed");
      } else if (!holds_token(req)) {
        admission.refusal = forbidden();
      } else if (req.content_length > kCallLimit) {
        admission.refusal = json_response(413, fail(std::string(kCallTooLarge)));
      } else {
        admission.trusted = true;
      }
    } else if (req.path == "/events") {
      if (req.method != "GET") {
        admission.refusal = plain(405, "Method Not Allowed");
      } else if (!holds_token(req)) {
        admission.refusal = forbidden();
      } else {
        admission.trusted = true;
      }
    } else if (req.method != "GET" && req.method != "HEAD") {
      admission.refusal = plain(405, "Method Not Allowed");
    } else if (req.content_length > 0) {
      admission.refusal = plain(400, "Bad Request");
    }
    if (admission.refusal) admission.refusal->close = true;
    return admission;
  };

  handlers.serve = [&](HttpRequest req, HttpResponder respond) {
    if (req.path == "/ipc") {
      // The proof named the body by its digest; a body that is not the one it named is refused.
      std::string digest;
      if (!shows_token(req)) digest = parse_call_proof(proof_of(req)).value_or(CallProof{}).body_digest;
      // Read and dispatched on the main thread, which keeps the I/O thread free for others.
      asio::post(main_loop, [&handler, respond = std::move(respond), body = std::move(req.body), digest = std::move(digest)] {
        if (!digest.empty() && !body_matches(digest, body)) return respond(forbidden());
        auto parsed = platform::parse_json(body);
        Json call = parsed ? std::move(*parsed) : Json();
        if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
          const bool deep = !parsed && parsed.error() == platform::kNestedTooDeep;
          return respond(json_response(400, fail(deep ? parsed.error() : "The request is not a command call.")));
        }
        std::string cmd = call["cmd"].get<std::string>();
        Json args = call.contains("args") ? std::move(call["args"]) : Json::object();
        handler.invoke(cmd, args, [respond](Result<Json> result) { respond(json_response(200, std::move(result))); });
      });
      return;
    }
    if (req.path == "/events") {
      HttpResponse response;
      response.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}};
      response.stream = [&events](std::shared_ptr<HttpStream> stream) { events.subscribe(std::move(stream)); };
      return respond(std::move(response));
    }
    if (req.path == "/identity") {
      // The host shows the page that it holds the token before the page sends anything of its own.
      std::optional<std::string> answer = host_answer(key, query_value(req.query, "challenge"));
      if (!answer) return respond(plain(400, "Bad Request"));
      HttpResponse response = plain(200, "");
      response.headers.emplace_back("Cache-Control", "no-store");
      response.body = {std::move(*answer)};
      return respond(std::move(response));
    }
    const Asset* asset = find_asset(req.path);
    if (!asset) return respond(plain(404, "Not found"));
    HttpResponse response;
    response.headers = {
        {"Content-Type", std::string(asset->content_type)},
        {"Content-Security-Policy", csp},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", asset->path == "/index.html" ? "no-cache" : "max-age=31536000, immutable"},
    };
    response.body.emplace_back(asset->bytes);
    respond(std::move(response));
  };
  handlers.stopping = [] { return json_response(503, fail("Tolvane is shutting down.")); };
  handlers.after_large_reply = schedule_release;

  HttpServer server(std::move(handlers), {.body_limit = kCallLimit});
  // The page's address stays the same from one start to the next, so an open page keeps
  // working across restarts and keeps its storage: the kept port (unless the user names
  // another, which is kept from then on) and the kept token. "--port 0" asks for a fresh
  // address: any free port, a new token, nothing kept. When the kept port is taken, this
  // start serves on a free one with a new token, and the next start tries the kept one again,
  // with a new kept token: whatever holds the kept port meanwhile serves pages at the kept
  // address, where the browser keeps the page's token, so that token is no longer secret.
  const std::filesystem::path& config_dir = handler.app().config_dir;
  const bool fresh = options.port == 0;
  const int kept = fresh ? 0 : remembered_port(config_dir).value_or(0);  // 0: none kept
  const int wanted = options.port.value_or(kept);
  auto bound = server.listen(wanted);
  const bool moved = !options.port && kept != 0 && std::holds_alternative<std::string>(bound);
  if (moved) bound = server.listen(0);
  if (const std::string* error = std::get_if<std::string>(&bound)) {
    std::fprintf(stderr, "tolvane: cannot listen on 127.0.0.1:%d: %s\n", wanted, error->c_str());
    return 1;
  }
  const int port = std::get<int>(bound);
  own_host = fmt::format("127.0.0.1:{}", port);
  own_origin = "http://" + own_host;
  std::optional<std::string> kept_token = fresh || moved ? std::nullopt : remembered_token(config_dir);
  token = kept_token ? *kept_token : random_token();
  key = token_key(token).value_or(TokenKey{});
  // Proofs made before the port was this host's could have gone to whatever held it then.
  seen.made_after_ms = proof_clock_ms();
  if (moved) {
    if (Status s = remember_token(config_dir, random_token()); !s) {
      std::fprintf(stderr, "tolvane: the page's token could not be kept for the next start: %s\n", s.error().c_str());
    }
  }
  if (!fresh && !moved) {
    if (port != kept) {
      if (Status s = remember_port(config_dir, port); !s) {
        std::fprintf(stderr, "tolvane: the port could not be kept for the next start: %s\n", s.error().c_str());
      }
    }
    if (!kept_token) {
      if (Status s = remember_token(config_dir, token); !s) {
        std::fprintf(stderr, "tolvane: the page's token could not be kept for the next start: %s\n", s.error().c_str());
      }
    }
  }
  server.start();

  asio::steady_timer keep_alive(main_loop);
  std::function<void()> beat = [&] {
    keep_alive.expires_after(kEventKeepAlive);
    keep_alive.async_wait([&](const std::error_code& ec) {
      if (ec) return;
      events.keep_alive();
      beat();
    });
  };
  beat();

  asio::signal_set signals(main_loop, SIGINT, SIGTERM);
  signals.async_wait([&](const std::error_code&, int) {
    events.close_all();
    server.stop();
    keep_alive.cancel();
    release_timer.cancel();
    work.reset();
    main_loop.stop();
  });
  // The address goes out once a signal would stop the host in order, not end it at once.
  std::printf("http://%s/#token=%s\n", own_host.c_str(), token.c_str());
  if (moved) {
    std::printf("Port %d, used last time, is taken: the page has a new address and starts without the settings "
                "it kept at the old one. The next start tries port %d again.\n",
                kept, kept);
  }
  std::fflush(stdout);
  main_loop.run();
  return 0;
}

}  // namespace tolvane::host

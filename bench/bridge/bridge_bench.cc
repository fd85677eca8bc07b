// The bridge benchmark's client: plain HTTP/1.1 over loopback with keep-alive, each
// request sent in one write, so the figures are the host's and not the client's.
//   bridge_bench fixture DB TASKS                 fills a migrated database with open tasks
//   bridge_bench privacy PORT TOKEN CALLS         get_privacy on one kept-alive connection
//   bridge_bench select PORT TOKEN DB RUNS        the open-task join against sqlite3 -json
//   bridge_bench snapshots PORT TOKEN REPO CLIENTS SECONDS   SELECT 1 while clients take snapshots
//   bridge_bench memory PORT TOKEN PID SELECTS CONNECTIONS   resident memory after large selects
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

// Handed to posix_spawnp so that each child inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

// The data layer's list of open tasks with their projects (the workspace and all-tasks pages).
constexpr const char* kOpenTasks =
    "SELECT t.*, p.name AS project_name, p.phase AS project_phase, p.path AS project_path, "
    "p.color AS project_color FROM tasks t JOIN projects p ON p.id = t.project_id "
    "WHERE t.status NOT IN ('done', 'abandoned') "
    "ORDER BY CASE t.priority WHEN 'high' THEN 0 WHEN 'medium' THEN 1 WHEN 'low' THEN 2 ELSE 3 END, "
    "datetime(t.due_date) ASC, t.display_order ASC, t.id DESC";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Nearest rank with rounding: the index is p·(n−1)+0.5, truncated, e.g. n = 30 and p = 0.95 give
// 28.05, so index 28, the 29th smallest; p = 1.0 gives the maximum, and an empty vector gives 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Every fatal error goes through here: a message on stderr and exit status 1.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bridge_bench: %s\n", message.c_str());
  std::exit(1);
}

struct Reply {
  int status = 0;
  // The status line is included, so status and header lookups in receive both work on this
  // lower-cased copy.
  std::string headers;  // the raw header block, lower-cased
  std::string body;
};

// One client connection; reconnects when the host closes it.
class Connection {
 public:
  // A read_timeout of zero sets no SO_RCVTIMEO, so reads block until data or close.
  Connection(int port, std::string token, std::chrono::milliseconds read_timeout = std::chrono::milliseconds(0))
      : port_(port), token_(std::move(token)), read_timeout_(read_timeout) {}
  // Copying is deleted so that two objects never close the same socket.
  ~Connection() { drop(); }
  Connection(const Connection&) = delete;

  // The whole request is built as one string so that it goes out in a single send; extra_headers
  // must end each header with \r\n, e.g. "Accept-Encoding: gzip, deflate, br\r\n", because the
  // blank line follows it directly.
  Reply post(const std::string& body, const std::string& extra_headers = "") {
    return send(fmt::format("POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\n"
                            "X-Tolvane-Token: {}\r\nContent-Length: {}\r\n{}\r\n{}",
                            port_, token_, body.size(), extra_headers, body));
  }
  // The body is {"cmd": ..., "args": ...}, the shape every host command here receives.
  Reply call(const std::string& cmd, const Json& args, const std::string& extra_headers = "") {
    return post(Json{{"cmd", cmd}, {"args", args}}.dump(), extra_headers);
  }
  // One call without retrying; nothing when the host does not answer within the timeout.
  std::optional<Reply> try_call(const std::string& cmd, const Json& args) {
    std::string body = Json{{"cmd", cmd}, {"args", args}}.dump();
    std::string request = fmt::format(
        "POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\n"
        "X-Tolvane-Token: {}\r\nContent-Length: {}\r\n\r\n{}",
        port_, token_, body.size(), body);
    // Opens lazily; MSG_NOSIGNAL turns a send to a closed peer into an error result instead of a
    // SIGPIPE that would kill the process, and an incomplete send yields nothing.
    if (fd_ < 0) open();
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return std::nullopt;
    // With a read timeout set, a read that times out makes fill fail, so a slow host yields
    // nothing here.
    return receive();
  }
  // Counts connections after the first, because reconnects_ starts at -1 and the first open brings
  // it to 0.
  int reconnects() const { return reconnects_; }

 private:
  void open() {
    // A failed connect ends the program through die, so callers never see a half-open Connection.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("cannot connect");
    if (read_timeout_.count() > 0) {
      // Splits the timeout into seconds and microseconds, e.g. 60,000 ms gives 60 s and 0 µs, and
      // 1500 ms gives 1 s and 500,000 µs.
      timeval tv{static_cast<time_t>(read_timeout_.count() / 1000), static_cast<suseconds_t>(read_timeout_.count() % 1000 * 1000)};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ++reconnects_;
  }
  void drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Clearing the buffer keeps leftover bytes of the old connection from being parsed as a reply
    // on the next one.
    buffer_.clear();
  }
  bool fill() {
    // Reads up to 256 KiB per call; false covers end of stream, a read error and a receive timeout
    // alike.
    char chunk[256 * 1024];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  Reply send(const std::string& request) {
    // Two attempts: a kept-alive connection the host has closed fails on the first send or
    // receive, is dropped, and the request goes out once more on a new connection; a second
    // failure is fatal.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0) open();
      if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        drop();
        continue;
      }
      if (auto reply = receive()) return *reply;
      drop();
    }
    die("the host closed the connection without replying");
  }
  std::optional<Reply> receive() {
    std::size_t end;
    // Reads until the blank line that ends the header block.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    Reply reply;
    // Keeps the final \r\n of the last header line, which value needs to find where that line
    // ends.
    reply.headers = buffer_.substr(0, end + 2);
    std::transform(reply.headers.begin(), reply.headers.end(), reply.headers.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    buffer_.erase(0, end + 4);
    // Offset 9 skips "http/1.1 " to the three-digit status code.
    reply.status = std::atoi(reply.headers.c_str() + 9);
    // Searching for "\r\n" + name + ":" matches only at the start of a header line, never inside
    // the status line or a value; e.g. "\r\ncontent-length: 42\r\n" gives "42" after leading
    // spaces are stripped.
    auto value = [&](const char* name) -> std::optional<std::string> {
      auto at = reply.headers.find(std::string("\r\n") + name + ":");
      if (at == std::string::npos) return std::nullopt;
      at += std::strlen(name) + 3;
      auto stop = reply.headers.find("\r\n", at);
      std::string v = reply.headers.substr(at, stop - at);
      v.erase(0, v.find_first_not_of(' '));
      return v;
    };
    // Takes exactly n body bytes; anything after them stays in buffer_ for the next reply on this
    // connection.
    if (auto length = value("content-length")) {
      std::size_t n = std::stoull(*length);
      while (buffer_.size() < n) {
        if (!fill()) return std::nullopt;
      }
      reply.body = buffer_.substr(0, n);
      buffer_.erase(0, n);
    } else if (value("transfer-encoding")) {
      // Each chunk is a hex size line, CRLF, that many bytes and CRLF, e.g. "1a\r\n" then 26 bytes
      // then "\r\n"; a size of 0 ends the body.
      while (true) {
        std::size_t line;
        while ((line = buffer_.find("\r\n")) == std::string::npos) {
          if (!fill()) return std::nullopt;
        }
        std::size_t n = std::stoull(buffer_.substr(0, line), nullptr, 16);
        while (buffer_.size() < line + 2 + n + 2) {
          if (!fill()) return std::nullopt;
        }
        reply.body.append(buffer_, line + 2, n);
        buffer_.erase(0, line + 2 + n + 2);
        if (n == 0) break;
      }
    } else {
      // With neither a length nor chunking, the body runs until the host closes, so the connection
      // is dropped afterwards.
      while (fill()) {
      }
      reply.body = std::move(buffer_);
      buffer_.clear();
      drop();
      return reply;
    }
    // A "connection: close" reply drops the socket so that the next call reconnects instead of
    // writing to a closing peer.
    if (auto connection = value("connection"); connection && *connection == "close") drop();
    return reply;
  }

  int port_;
  std::string token_;
  std::chrono::milliseconds read_timeout_;
  int fd_ = -1;
  std::string buffer_;
  // Starts at -1 so that the first open is not counted as a reconnect.
  int reconnects_ = -1;
};

void expect_ok(const Reply& reply, const char* what) {
  // Shows at most the first 200 characters of the body so that a large error reply stays readable.
  if (reply.status != 200) die(fmt::format("{}: HTTP status {}: {}", what, reply.status, reply.body.substr(0, 200)));
}

long resident_kb(int pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    // VmRSS is reported in kB; atol skips the spaces after the label. A missing line, e.g. for a
    // process that has gone, gives -1.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Runs a program with its output read through a pipe; the milliseconds it took.
double time_program(const std::vector<std::string>& args, std::size_t* output_bytes = nullptr) {
  int out[2];
  // Both pipe ends are close-on-exec, so the child keeps only the copy dup2'd onto its stdout.
  if (::pipe2(out, O_CLOEXEC) != 0) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The clock starts before the spawn, so the time includes process start-up, which select
  // subtracts using a SELECT 1 run.
  auto start = Clock::now();
  pid_t pid;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) die("cannot run " + args[0]);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char chunk[256 * 1024];
  std::size_t total = 0;
  ssize_t n;
  while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) total += static_cast<std::size_t>(n);
  ::close(out[0]);
  int status;
  ::waitpid(pid, &status, 0);
  if (output_bytes) *output_bytes = total;
  return ms_since(start);
}

// Projects and tasks shaped like a long-used database: 60 projects, TASKS open tasks with
// titles, descriptions, estimates and some due dates, plus as many finished ones.
int fixture(const std::string& db_path, int tasks) {
  // The tables must already exist; the rows assume an empty projects table, whose ids then run
  // from 1 to 60.
  sqlite3* db;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) die("cannot open the database");
  auto exec = [&](const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) die(error ? error : "sql");
  };
  // One transaction around all inserts, so the rows are committed once instead of statement by
  // statement.
  exec("BEGIN");
  for (int p = 1; p <= 60; ++p) {
    exec(fmt::format("INSERT INTO projects (name, type, path, phase, color, one_liner) VALUES "
                     "('Project {0}', 'code', '/home/dev/src/project-{0}', 'mvp', '#3b82f6', "
                     "'A tool that does thing number {0} well.')",
                     p));
  }
  sqlite3_stmt* insert;
  sqlite3_prepare_v2(db,
                     "INSERT INTO tasks (project_id, title, description, status, priority, estimated_bucket, "
                     "estimated_minutes, due_date, display_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                     -1, &insert, nullptr);
  const char* priorities[] = {"high", "medium", "low"};
  const char* buckets[] = {"under_1hr", "half_day", "full_day", "multi_day"};
  for (int i = 0; i < tasks * 2; ++i) {
    bool open = i % 2 == 0;
    std::string title = fmt::format("Task {}: tidy the {} module and its tests", i, i % 97);
    std::string description = fmt::format(
        "Look at how the {} module reads its settings, write down what breaks when a value is "
        "missing, then fix the worst two cases and add a test for each. Check the logs of the "
        "last release for related reports (ticket #{}), and note anything left for later.",
        i % 97, 1000 + i);
    std::string due = fmt::format("2025-{:02}-{:02}", 1 + i % 12, 1 + i % 28);
    sqlite3_bind_int(insert, 1, 1 + i % 60);
    // SQLITE_TRANSIENT makes SQLite copy strings that are rebuilt each iteration, while the
    // literals use SQLITE_STATIC.
    sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, description.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, open ? (i % 10 == 0 ? "in_progress" : "todo") : "done", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, priorities[i % 3], -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, buckets[i % 4], -1, SQLITE_STATIC);
    if (i % 3 == 0) {
      sqlite3_bind_int(insert, 7, 30 + i % 240);
    } else {
      sqlite3_bind_null(insert, 7);
    }
    if (i % 4 == 0) {
      sqlite3_bind_text(insert, 8, due.c_str(), -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(insert, 8);
    }
    sqlite3_bind_int(insert, 9, i % 50);
    if (sqlite3_step(insert) != SQLITE_DONE) die(sqlite3_errmsg(db));
    // Resetting lets the one prepared statement be reused; all nine parameters are bound again on
    // each pass.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec("COMMIT");
  sqlite3_close(db);
  return 0;
}

int privacy(int port, const std::string& token, int calls) {
  Connection kept(port, token);
  // An untimed warm-up call, which also opens the kept connection, so reconnects reports only
  // later reopenings.
  expect_ok(kept.call("get_privacy", Json::object()), "get_privacy");
  std::vector<double> times;
  for (int i = 0; i < calls; ++i) {
    auto start = Clock::now();
    Reply r = kept.call("get_privacy", Json::object());
    times.push_back(ms_since(start));
    expect_ok(r, "get_privacy");
  }
  std::vector<double> fresh;
  for (int i = 0; i < 100; ++i) {
    // Each baseline call opens its own connection inside call, so its time includes the TCP
    // connect.
    Connection once(port, token);
    auto start = Clock::now();
    expect_ok(once.call("get_privacy", Json::object()), "get_privacy");
    fresh.push_back(ms_since(start));
  }
  double median = percentile(times, 0.5);
  double fresh_median = percentile(fresh, 0.5);
  std::printf("get_privacy, %d calls on one kept-alive connection: median %.3f ms, p95 %.3f ms (%d reconnects)\n",
              calls, median, percentile(times, 0.95), kept.reconnects());
  std::printf("  baseline, a new connection per call: median %.3f ms; ratio %.2fx; target < 2 ms: %s\n",
              fresh_median, median / fresh_median, median < 2 ? "met" : "NOT met");
  // The field named ratio carries the kept-alive median in milliseconds, matching the 2 ms target.
  std::printf("BENCH bridge trivial-call ratio=%.3fms target=<2ms baseline=a new connection per call: %.3f ms (%.2fx)\n",
              median, fresh_median, median / fresh_median);
  return 0;
}

int select(int port, const std::string& token, const std::string& db_path, int runs) {
  Connection connection(port, token);
  // Loads the database before any timed select.
  expect_ok(connection.call("plugin:sql|load", {{"db", "sqlite:tolvane.db"}}), "load");
  const Json args = {{"db", "sqlite:tolvane.db"}, {"query", kOpenTasks}, {"values", Json::array()}};
  std::size_t rows = 0, reply_bytes = 0;
  // Times runs calls with the given extra headers and keeps the last reply's size and encoding;
  // since bodies are not decoded, wire_bytes is the compressed size when the host compresses.
  auto measure = [&](const std::string& headers, std::size_t& wire_bytes, std::string& encoding) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      Reply r = connection.call("plugin:sql|select", args, headers);
      times.push_back(ms_since(start));
      expect_ok(r, "select");
      wire_bytes = r.body.size();
      encoding = r.headers.find("content-encoding: br") != std::string::npos     ? "br"
                 : r.headers.find("content-encoding: gzip") != std::string::npos ? "gzip"
                                                                                  : "none";
      // The row count and the uncompressed size come once from the first uncompressed reply,
      // parsed as an object whose "ok" holds the rows.
      if (encoding == "none" && rows == 0) {
        Json parsed = Json::parse(r.body);
        rows = parsed["ok"].size();
        reply_bytes = r.body.size();
      }
    }
    return percentile(times, 0.5);
  };
  std::size_t plain_bytes = 0, br_bytes = 0;
  std::string plain_encoding, br_encoding;
  double plain = measure("", plain_bytes, plain_encoding);
  double br = measure("Accept-Encoding: gzip, deflate, br\r\n", br_bytes, br_encoding);

  std::vector<double> cli, startup;
  std::size_t cli_bytes = 0;
  for (int i = 0; i < runs; ++i) {
    cli.push_back(time_program({"sqlite3", "-readonly", "-json", db_path, kOpenTasks}, &cli_bytes));
    startup.push_back(time_program({"sqlite3", "-readonly", "-json", db_path, "SELECT 1"}));
  }
  // Subtracts the median start-up of sqlite3 itself, e.g. 120 ms for the query less 8 ms for
  // SELECT 1 leaves 112 ms as the baseline.
  double baseline = percentile(cli, 0.5) - percentile(startup, 0.5);
  std::printf("plugin:sql|select of %zu open tasks joined with their projects (%.1f MB of JSON), median of %d:\n",
              rows, static_cast<double>(reply_bytes) / 1e6, runs);
  std::printf("  sqlite3 -json on the same file, minus its start-up (%.1f ms): %.1f ms (%.1f MB)\n",
              percentile(startup, 0.5), baseline, static_cast<double>(cli_bytes) / 1e6);
  for (auto [label, ms, bytes, encoding] :
       {std::tuple{"without Accept-Encoding", plain, plain_bytes, plain_encoding},
        std::tuple{"with Accept-Encoding: br", br, br_bytes, br_encoding}}) {
    std::printf("  %-25s %8.1f ms  %.2fx sqlite3 (sent %.1f MB, encoding %s); target <= 1.5x: %s\n", label, ms,
                ms / baseline, static_cast<double>(bytes) / 1e6, encoding.c_str(), ms <= 1.5 * baseline ? "met" : "NOT met");
  }
  std::printf("BENCH bridge select ratio=%.2f target=<=1.5 baseline=sqlite3 -json on the same file, minus its start-up\n",
              plain / baseline);
  std::printf("BENCH bridge select-br ratio=%.2f target=<=1.5 baseline=sqlite3 -json on the same file, minus its start-up\n",
              br / baseline);
  return 0;
}

int snapshots(int port, const std::string& token, const std::string& repo, int clients, int seconds) {
  const Json select_one = {{"db", "sqlite:tolvane.db"}, {"query", "SELECT 1"}, {"values", Json::array()}};
  {
    // Scoped so that the loading connection closes before sampling starts.
    Connection loader(port, token);
    expect_ok(loader.call("plugin:sql|load", {{"db", "sqlite:tolvane.db"}}), "load");
  }
  // One sample every 100 ms, each on its own connection so that a slow answer never delays
  // the next sample; an answer that takes longer than the cap counts as the cap.
  constexpr double kCapMs = 60'000;
  auto sample = [&](int count) {
    // Every slot starts at the cap, so a sample that fails or times out counts as kCapMs.
    std::vector<double> times(static_cast<std::size_t>(count), kCapMs);
    std::vector<std::thread> samplers;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      // Sleeping until fixed 100 ms marks keeps the schedule independent of how long earlier
      // answers take.
      std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i));
      samplers.emplace_back([&, i] {
        Connection connection(port, token, std::chrono::milliseconds(static_cast<int>(kCapMs)));
        auto begin = Clock::now();
        if (auto r = connection.try_call("plugin:sql|select", select_one); r && r->status == 200) {
          // Only a 200 reply replaces the cap; each thread writes its own index, so no lock is
          // needed.
          times[static_cast<std::size_t>(i)] = ms_since(begin);
        }
      });
    }
    for (auto& t : samplers) t.join();
    return times;
  };
  // Thirty samples, three seconds, with no other load give the idle baseline.
  std::vector<double> idle = sample(30);

  std::atomic<bool> stop{false};
  std::atomic<int> done{0};
  std::vector<double> snapshot_times;
  std::mutex snapshot_mutex;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    // Each client repeats snapshots on one kept connection until stop; done is atomic, and the
    // times vector is guarded by snapshot_mutex because every client appends to it.
    threads.emplace_back([&] {
      Connection connection(port, token);
      while (!stop) {
        auto start = Clock::now();
        Reply r = connection.call("get_project_snapshot", {{"path", repo}});
        double ms = ms_since(start);
        expect_ok(r, "get_project_snapshot");
        if (r.body.find("\"ok\"") == std::string::npos) die("snapshot failed: " + r.body.substr(0, 200));
        ++done;
        std::lock_guard lock(snapshot_mutex);
        snapshot_times.push_back(ms);
      }
    });
  }
  // A half-second head start lets the snapshot load build up before the measured samples begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<double> loaded = sample(seconds * 10);
  stop = true;
  for (auto& t : threads) t.join();
  double p95 = percentile(loaded, 0.95);
  // Exact equality works because unanswered slots still hold the very value kCapMs.
  auto capped = std::count(loaded.begin(), loaded.end(), kCapMs);
  std::printf("SELECT 1 every 100 ms while %d clients take snapshots of a 60,000-file repository:\n", clients);
  std::printf("  %zu samples: median %.2f ms, p95 %.2f ms, max %.2f ms%s; target p95 < 50 ms: %s\n", loaded.size(),
              percentile(loaded, 0.5), p95, percentile(loaded, 1.0),
              capped ? fmt::format(" ({} unanswered after 60 s)", capped).c_str() : "", p95 < 50 ? "met" : "NOT met");
  std::printf("  baseline, the same samples with no other work: median %.2f ms, p95 %.2f ms; ratio of p95s %.1fx\n",
              percentile(idle, 0.5), percentile(idle, 0.95), p95 / percentile(idle, 0.95));
  std::printf("  snapshots completed meanwhile: %d (median %.0f ms each)\n", done.load(), percentile(snapshot_times, 0.5));
  std::printf("BENCH bridge select-1-under-snapshots ratio=%.2fms target=<50ms baseline=the same samples with no other work: "
              "p95 %.2f ms (%.1fx)\n", p95, percentile(idle, 0.95), p95 / percentile(idle, 0.95));
  return 0;
}

int memory(int port, const std::string& token, int pid, int selects, int connections) {
  const Json args = {{"db", "sqlite:tolvane.db"}, {"query", kOpenTasks}, {"values", Json::array()}};
  {
    Connection c(port, token);
    expect_ok(c.call("plugin:sql|load", {{"db", "sqlite:tolvane.db"}}), "load");
    // Opens the database and runs a trivial query so that the idle reading includes an opened
    // database.
    expect_ok(c.call("plugin:sql|select", {{"db", "sqlite:tolvane.db"}, {"query", "SELECT 1"}, {"values", Json::array()}}),
              "SELECT 1");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long idle = resident_kb(pid);
  std::atomic<int> next{0};
  std::atomic<std::size_t> largest{0};
  std::vector<std::thread> threads;
  // A host that grows without bound must not take the machine with it.
  const char* cap_env = std::getenv("MEMORY_CAP_MB");
  // MEMORY_CAP_MB overrides the default of 2500 MB, i.e. 2,560,000 kB.
  const long cap_kb = (cap_env ? std::atol(cap_env) : 2500) * 1024L;
  std::atomic<long> peak{idle};
  std::atomic<bool> running{true}, capped{false};
  // Polls every 20 ms to record the peak and to raise capped, which makes the workers stop taking
  // new selects.
  std::thread watcher([&] {
    while (running) {
      long now = resident_kb(pid);
      if (now > peak) peak = now;
      if (now > cap_kb) capped = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&] {
      Connection connection(port, token);
      // next is shared across connections, so exactly selects calls are made in total; each
      // thread's last failing test still increments it, which is why done takes the minimum below.
      while (!capped && next++ < selects) {
        Reply r = connection.call("plugin:sql|select", args);
        expect_ok(r, "select");
        std::size_t size = r.body.size();
        std::size_t seen = largest.load();
        // Compare-and-swap loop that keeps the largest reply size seen by any thread.
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  running = false;
  watcher.join();
  // Waits 1.5 s so that the after reading reflects memory the host kept, not replies still being
  // released.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  long after = resident_kb(pid);
  double largest_mb = static_cast<double>(largest.load()) / 1e6;
  double idle_mb = static_cast<double>(idle) / 1024.0, after_mb = static_cast<double>(after) / 1024.0;
  const int done = std::min(next.load(), selects);
  std::printf("host resident memory, %d large selects over %d connections (largest reply %.1f MB):\n", done,
              connections, largest_mb);
  if (capped) std::printf("  stopped early: the host grew past %ld MB\n", cap_kb / 1024);
  std::printf("  idle %.0f MB, peak %.0f MB, after %.0f MB = idle + %.1fx the largest reply; target < 4x: %s\n", idle_mb,
              static_cast<double>(peak.load()) / 1024.0, after_mb, (after_mb - idle_mb) / largest_mb,
              after_mb - idle_mb < 4 * largest_mb ? "met" : "NOT met");
  std::printf("BENCH bridge memory ratio=%.2f target=<4 baseline=the largest reply (%.1f MB) above the idle %.0f MB\n",
              (after_mb - idle_mb) / largest_mb, largest_mb, idle_mb);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  // Each subcommand is chosen only with its exact argument count; anything else prints usage and
  // returns 2.
  if (a.size() == 3 && a[0] == "fixture") return fixture(a[1], std::stoi(a[2]));
  if (a.size() == 4 && a[0] == "privacy") return privacy(std::stoi(a[1]), a[2], std::stoi(a[3]));
  if (a.size() == 5 && a[0] == "select") return select(std::stoi(a[1]), a[2], a[3], std::stoi(a[4]));
  if (a.size() == 6 && a[0] == "snapshots") {
    return snapshots(std::stoi(a[1]), a[2], a[3], std::stoi(a[4]), std::stoi(a[5]));
  }
  if (a.size() == 6 && a[0] == "memory") {
    return memory(std::stoi(a[1]), a[2], std::stoi(a[3]), std::stoi(a[4]), std::stoi(a[5]));
  }
  std::fputs("usage: see the head of bench/bridge/bridge_bench.cc\n", stderr);
  return 2;
}

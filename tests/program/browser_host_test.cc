// The program as the page and the user meet it: started, reached over loopback, stopped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "tests/support/served_app.h"
#include "tests/support/temp_dir.h"

namespace tolvane::testing {
namespace {

using Json = nlohmann::ordered_json;

TEST(BrowserHost, AnswersCommandsWithTheLaunchToken) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running()) << app.error_output();
  EXPECT_EQ(app.token().size(), 64u);
  EXPECT_EQ(app.call("get_privacy"),
            (Json{{"ok", {{"assistant_history", false}, {"ai_requests", false}, {"welcome_seen", false}}}}));
  EXPECT_EQ(app.call("no_such_command"), (Json{{"error", "Command no_such_command not found"}}));
  EXPECT_TRUE(std::filesystem::exists(home / "config/dev.tolvane.app/tolvane.lock"));
  EXPECT_EQ(app.stop(), 0);
}

TEST(BrowserHost, RefusesForeignCallers) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running());
  const std::string body = R"({"cmd":"get_privacy","args":{}})";
  const std::string own_host = "127.0.0.1:" + std::to_string(app.port());
  struct Case {
    const char* what;
    std::multimap<std::string, std::string> headers;
    int status;
  } cases[] = {
      {"no token", {}, 403},
      {"wrong token", {{"X-Tolvane-Token", std::string(64, '0')}}, 403},
      {"token prefix", {{"X-Tolvane-Token", app.token().substr(0, 63)}}, 403},
      {"foreign origin", {{"X-Tolvane-Token", app.token()}, {"Origin", "http://evil.example"}}, 403},
      {"other port origin", {{"X-Tolvane-Token", app.token()}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"foreign host", {{"X-Tolvane-Token", app.token()}, {"Host", "evil.example:" + std::to_string(app.port())}}, 403},
      {"own origin", {{"X-Tolvane-Token", app.token()}, {"Origin", "http://" + own_host}}, 200},
  };
  for (const Case& c : cases) {
    HttpReply r = app.request("POST", "/ipc", body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "") << c.what;
  }
  // The page itself needs no token, but a foreign Host (DNS rebinding) still gets nothing.
  EXPECT_EQ(app.request("GET", "/").status, 200);
  EXPECT_EQ(app.request("GET", "/", "", {{"Host", "rebound.example"}}).status, 403);
  EXPECT_EQ(app.request("GET", "/events").status, 403);
}

TEST(BrowserHost, RefusesCallsNestedTooDeepAndGoesOn) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running());
  // About 200 KB: arguments nested 100,000 deep.
  const std::string body =
      R"({"cmd":"get_privacy","args":{"v":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}";
  HttpReply r = app.request("POST", "/ipc", body, {{"X-Tolvane-Token", app.token()}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Json::parse(r.body), (Json{{"error", "The JSON text is nested more than 256 levels deep."}}));
  EXPECT_EQ(app.call("get_privacy").count("ok"), 1u);
  EXPECT_EQ(app.stop(), 0);
}

TEST(BrowserHost, KeepsTheUsersRecordsPrivateToThem) {
  TempDir home;
  const std::filesystem::path config = home / "config/dev.tolvane.app";
  auto mode_of = [](const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  {
    ServedApp app(home.path());
    ASSERT_TRUE(app.running()) << app.error_output();
    ASSERT_EQ(app.call("plugin:sql|load", {{"db", "sqlite:tolvane.db"}}), (Json{{"ok", "sqlite:tolvane.db"}}));
    ASSERT_EQ(app.call("set_privacy", {{"preferences", {{"assistant_history", false}, {"ai_requests", true}, {"welcome_seen", true}}}}),
              (Json{{"ok", nullptr}}));
    for (const char* name : {"", "backups"}) EXPECT_EQ(mode_of(config / name), 0700u) << name;
    for (const char* name : {"tolvane.db", "tolvane.db-wal", "tolvane.db-shm", "privacy.json", "tolvane.lock"}) {
      EXPECT_EQ(mode_of(config / name), 0600u) << name;
    }
    EXPECT_EQ(app.stop(), 0);
  }
  // Left readable by everyone by an earlier version: narrowed at the next start.
  for (const char* name : {"", "backups"}) std::filesystem::permissions(config / name, std::filesystem::perms(0755));
  for (const char* name : {"tolvane.db", "privacy.json", "tolvane.lock"}) {
    std::filesystem::permissions(config / name, std::filesystem::perms(0644));
  }
  ServedApp app(home.path());
  ASSERT_TRUE(app.running()) << app.error_output();
  for (const char* name : {"", "backups"}) EXPECT_EQ(mode_of(config / name), 0700u) << name;
  for (const char* name : {"tolvane.db", "privacy.json", "tolvane.lock"}) EXPECT_EQ(mode_of(config / name), 0600u) << name;
}

TEST(BrowserHost, ServesThePageUnderItsPolicy) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running());
  HttpReply index = app.request("GET", "/");
  ASSERT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("<title>Tolvane</title>"), std::string::npos);
  EXPECT_NE(index.header("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(index.header("Content-Type"), "text/html; charset=utf-8");
  // Router paths load the page; missing files do not.
  EXPECT_EQ(app.request("GET", "/projects/3?task=4").body, index.body);
  EXPECT_EQ(app.request("GET", "/assets/missing.js").status, 404);
  EXPECT_EQ(app.request("GET", "/missing.png").status, 404);
}

TEST(BrowserHost, ASecondInstanceEndsDuringSetupAndLeavesTheFirstAlone) {
  TempDir home;
  ServedApp first(home.path());
  ASSERT_TRUE(first.running());
  ServedApp second(home.path());
  EXPECT_FALSE(second.running());
  EXPECT_NE(second.wait(), 0);
  // The sentence the user reads, as it stands.
  EXPECT_EQ(second.error_output(), "Tolvane is already running. Close the other instance before reopening.\n");
  EXPECT_EQ(first.call("get_privacy").count("ok"), 1u);
  EXPECT_EQ(first.stop(), 0);
  // With the first gone the lock is free again.
  ServedApp third(home.path());
  EXPECT_TRUE(third.running()) << third.error_output();
}

TEST(BrowserHost, PageSqlCannotTouchOtherFiles) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running());
  ASSERT_EQ(app.call("plugin:sql|load", {{"db", "sqlite:tolvane.db"}}), (Json{{"ok", "sqlite:tolvane.db"}}));
  const std::string outside = (home / "stolen.db").string();
  for (const std::string& query : {"ATTACH DATABASE '" + outside + "' AS x", "VACUUM INTO '" + outside + "'"}) {
    Json r = app.call("plugin:sql|execute", {{"db", "sqlite:tolvane.db"}, {"query", query}, {"values", Json::array()}});
    EXPECT_TRUE(r.contains("error")) << query;
  }
  Json other = app.call("plugin:sql|load", {{"db", "sqlite:" + outside}});
  EXPECT_TRUE(other.contains("error"));
  EXPECT_FALSE(std::filesystem::exists(outside));
}

// The most memory the process has held at once, in bytes (its peak resident set).
std::size_t peak_memory(pid_t pid) {
  std::string status = read_file(std::filesystem::path("/proc") / std::to_string(pid) / "status");
  auto at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) * 1024;
}

TEST(BrowserHost, AReplyPastItsBoundIsRefusedBeforeItsMemoryIsTaken) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running()) << app.error_output();
  ASSERT_EQ(app.call("plugin:sql|load", {{"db", "sqlite:tolvane.db"}}), (Json{{"ok", "sqlite:tolvane.db"}}));
  auto select = [&](const std::string& rows, int count) {
    return app.call("plugin:sql|select",
                    {{"db", "sqlite:tolvane.db"},
                     {"query", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) SELECT " + rows +
                                   " AS v FROM n"},
                     {"values", {count}}});
  };
  // Eight 40 MB blobs would be 640 MB of text: refused at the first, by size, not by time.
  EXPECT_EQ(select("zeroblob(40000000)", 8),
            (Json{{"error", "This reply is larger than 64 MB, the most a reply may carry."}}));
  EXPECT_LT(peak_memory(app.pid()), 400u * 1024 * 1024);  // the text alone would be 640 MB
  // The largest real reply, every open task, is about 9 MB; one of 12 MB is still served.
  Json large = select("hex(zeroblob(500000))", 12);
  ASSERT_TRUE(large.contains("ok")) << large.dump().substr(0, 200);
  EXPECT_EQ(large["ok"].size(), 12u);
  EXPECT_EQ(large["ok"][11]["v"].get_ref<const std::string&>().size(), 1'000'000u);
}

}  // namespace
}  // namespace tolvane::testing

namespace tolvane::testing {
namespace {

TEST(BrowserHost, RestartReplacesTheProcessWhichTakesTheLockAgain) {
  TempDir home;
  ServedApp app(home.path());
  ASSERT_TRUE(app.running());
  const std::string first_token = app.token();
  // restart_app never answers: the connection ends when the process is replaced.
  Json reply = app.call("restart_app");
  EXPECT_FALSE(reply.contains("ok")) << reply;
  ASSERT_TRUE(app.next_address()) << app.error_output();
  EXPECT_NE(app.token(), first_token);
  EXPECT_EQ(app.call("get_privacy").count("ok"), 1u);
  // The new process holds the lock: another start still ends at once.
  ServedApp other(home.path());
  EXPECT_FALSE(other.running());
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace tolvane::testing

namespace tolvane::testing {
namespace {

TEST(BrowserHost, AConfigurationFolderBehindASymbolicLinkWorks) {
  TempDir home;
  std::filesystem::create_directories(home / "dotfiles/config");
  std::filesystem::create_directory_symlink(home / "dotfiles/config", home / "linked-config");
  ServedApp app(home.path(), {{"XDG_CONFIG_HOME", (home / "linked-config").string()}});
  ASSERT_TRUE(app.running()) << app.error_output();
  EXPECT_EQ(app.call("plugin:sql|load", {{"db", "sqlite:tolvane.db"}}), (nlohmann::ordered_json{{"ok", "sqlite:tolvane.db"}}));
  EXPECT_TRUE(std::filesystem::exists(home / "dotfiles/config/dev.tolvane.app/tolvane.db"));
}

}  // namespace
}  // namespace tolvane::testing

namespace tolvane::testing {
namespace {

// A listening socket on 127.0.0.1:`port`, held by the test; -1 when it cannot be had.
int occupy(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Connections the host closed may still linger on the port; they do not stop a listener.
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A port free now below the range the system hands out on request (a listener on port 0,
// an outgoing connection), so that no other test's connections take it between two starts
// of the host: a client's closed connection keeps its port from any new listener for a
// minute. -1 when none is found.
int free_port_below_the_ephemeral_range() {
  int low = 32768;
  std::istringstream(read_file("/proc/sys/net/ipv4/ip_local_port_range")) >> low;
  const int bottom = low > 10'000 ? 10'000 : 1024;
  if (low <= bottom) return -1;
  const int span = low - bottom;
  // A random start, so that two checkouts testing at once rarely probe the same ports.
  const int start = static_cast<int>(std::random_device()() % static_cast<unsigned>(span));
  for (int i = 0; i < span; ++i) {
    const int port = bottom + (start + i) % span;
    if (int fd = occupy(port); fd >= 0) {
      ::close(fd);
      return port;
    }
  }
  return -1;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(BrowserHost, KeepsItsAddressFromOneStartToTheNext) {
  TempDir home;
  const std::filesystem::path config = home / "config/dev.tolvane.app";
  const std::filesystem::path kept = config / "serve-port";
  const std::filesystem::path kept_token = config / "serve-token";
  const std::vector<std::string> no_port;
  int first_port = 0;
  std::string token;
  {
    ServedApp app(home.path(), {}, no_port);
    ASSERT_TRUE(app.running()) << app.error_output();
    first_port = app.port();
    token = app.token();
    EXPECT_EQ(app.stop(), 0);
    EXPECT_EQ(app.rest_of_output(), "");
  }
  EXPECT_EQ(read_file(kept), std::to_string(first_port) + "\n");
  EXPECT_EQ(read_file(kept_token), token + "\n");
  for (const auto& file : {kept, kept_token}) EXPECT_EQ(mode_of(file), 0600u) << file;

  // The kept port from here on lies outside the range other programs' connections use.
  const int kept_port = free_port_below_the_ephemeral_range();
  ASSERT_GT(kept_port, 0);
  write_file(kept, std::to_string(kept_port) + "\n");
  {
    ServedApp app(home.path(), {}, no_port);
    ASSERT_TRUE(app.running()) << app.error_output();
    EXPECT_EQ(app.port(), kept_port);
    // The page opened at the last start still holds the right token.
    EXPECT_EQ(app.token(), token);
    EXPECT_EQ(app.call("get_privacy").count("ok"), 1u);
    // So does a restart the page asks for.
    EXPECT_FALSE(app.call("restart_app").contains("ok"));
    ASSERT_TRUE(app.next_address()) << app.error_output();
    EXPECT_EQ(app.port(), kept_port);
    EXPECT_EQ(app.token(), token);
    EXPECT_EQ(app.call("get_privacy").count("ok"), 1u);
    EXPECT_EQ(app.stop(), 0);
    EXPECT_EQ(app.rest_of_output(), "");
  }

  // "--port 0" asks for a fresh address: a new token too, and the kept ones stay.
  {
    ServedApp app(home.path());
    ASSERT_TRUE(app.running()) << app.error_output();
    EXPECT_NE(app.token(), token);
    EXPECT_EQ(app.token().size(), 64u);
    EXPECT_EQ(app.stop(), 0);
  }
  EXPECT_EQ(read_file(kept), std::to_string(kept_port) + "\n");
  EXPECT_EQ(read_file(kept_token), token + "\n");

  // Taken by another program: a free port with a token of its own for this start, a line
  // saying so, and the kept port stays for the next start, which gets it back. The kept
  // token does not: the program holding the port meanwhile could serve a page at the kept
  // address and read the token the browser keeps there, so the next start has a new one.
  const int holder = occupy(kept_port);
  ASSERT_GE(holder, 0);
  {
    ServedApp app(home.path(), {}, no_port);
    ASSERT_TRUE(app.running()) << app.error_output();
    EXPECT_NE(app.port(), kept_port);
    EXPECT_NE(app.token(), token);
    EXPECT_EQ(app.call("get_privacy").count("ok"), 1u);
    EXPECT_EQ(app.stop(), 0);
    EXPECT_EQ(app.rest_of_output(), "Port " + std::to_string(kept_port) +
                                        ", used last time, is taken: the page has a new address and starts without "
                                        "the settings it kept at the old one. The next start tries port " +
                                        std::to_string(kept_port) + " again.\n");
  }
  ::close(holder);
  EXPECT_EQ(read_file(kept), std::to_string(kept_port) + "\n");
  EXPECT_NE(read_file(kept_token), token + "\n");
  for (const auto& file : {kept, kept_token}) EXPECT_EQ(mode_of(file), 0600u) << file;
  {
    ServedApp app(home.path(), {}, no_port);
    ASSERT_TRUE(app.running()) << app.error_output();
    EXPECT_EQ(app.port(), kept_port);
    EXPECT_NE(app.token(), token);
    EXPECT_EQ(read_file(kept_token), app.token() + "\n");
    token = app.token();
    EXPECT_EQ(app.stop(), 0);
  }

  // A port the user names is kept from then on, with the same token.
  const int named_port = free_port_below_the_ephemeral_range();
  ASSERT_GT(named_port, 0);
  {
    ServedApp app(home.path(), {}, {"--port", std::to_string(named_port)});
    ASSERT_TRUE(app.running()) << app.error_output();
    EXPECT_EQ(app.port(), named_port);
    EXPECT_EQ(app.token(), token);
    EXPECT_EQ(app.stop(), 0);
  }
  EXPECT_EQ(read_file(kept), std::to_string(named_port) + "\n");

  // A file that holds no port is replaced by the next start, which picks a free port.
  for (const char* garbled : {"", "port\n", "70000\n", "-1\n", "123456789012345678901234\n"}) {
    write_file(kept, garbled);
    ServedApp app(home.path(), {}, no_port);
    ASSERT_TRUE(app.running()) << app.error_output();
    EXPECT_EQ(app.stop(), 0);
    EXPECT_EQ(app.rest_of_output(), "") << garbled;
    EXPECT_EQ(read_file(kept), std::to_string(app.port()) + "\n") << garbled;
  }

  // A kept token that is not one, or that others may have read, gives way to a new one,
  // kept private in its place.
  struct Case {
    const char* what;
    std::function<void()> spoil;
  } spoiled[] = {
      {"not hexadecimal", [&] { write_file(kept_token, std::string(64, 'z') + "\n"); }},
      {"too short", [&] { write_file(kept_token, token.substr(1) + "\n"); }},
      {"upper case", [&] { write_file(kept_token, std::string(64, 'A') + "\n"); }},
      {"readable by others", [&] { std::filesystem::permissions(kept_token, std::filesystem::perms(0644)); }},
      {"a link", [&] {
         write_file(home / "elsewhere", token + "\n");
         std::filesystem::remove(kept_token);
         std::filesystem::create_symlink(home / "elsewhere", kept_token);
       }},
  };
  for (const Case& c : spoiled) {
    const std::string before = token;
    std::filesystem::permissions(kept_token, std::filesystem::perms(0600));
    c.spoil();
    ServedApp app(home.path(), {}, no_port);
    ASSERT_TRUE(app.running()) << app.error_output();
    token = app.token();
    EXPECT_NE(token, before) << c.what;
    EXPECT_EQ(app.token().size(), 64u) << c.what;
    EXPECT_EQ(app.call("get_privacy").count("ok"), 1u) << c.what;
    EXPECT_EQ(app.stop(), 0);
    EXPECT_EQ(read_file(kept_token), token + "\n") << c.what;
    EXPECT_EQ(mode_of(kept_token), 0600u) << c.what;
  }
}

}  // namespace
}  // namespace tolvane::testing


#include "tests/support/page_proof.h"
#include "tests/support/raw_socket.h"

namespace tolvane::testing {
namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The proof the page sends instead of its token: TIME.NONCE.DIGEST.MAC.
std::string page_proof(const std::string& token, const std::string& method, const std::string& path, std::int64_t time,
                       const std::string& body) {
  static int count = 0;
  char nonce[33];
  std::snprintf(nonce, sizeof nonce, "%016llx%016x", static_cast<unsigned long long>(time), ++count);
  const std::string digest = sha256_hex(body);
  const std::string stamp = std::to_string(time);
  return stamp + "." + nonce + "." + digest + "." +
         hmac_hex(token, "tolvane call\n" + method + "\n" + path + "\n" + stamp + "\n" + nonce + "\n" + digest);
}

TEST(BrowserHost, TakesThePagesProofsOnceAndOnlyForTheirBody) {
  TempDir home;
  const auto started = now_ms();
  ServedApp app(home.path());
  ASSERT_TRUE(app.running()) << app.error_output();
  const std::string body = R"({"cmd":"get_privacy","args":{}})";
  const std::string good = page_proof(app.token(), "POST", "/ipc", now_ms(), body);
  struct Case {
    const char* what;
    std::multimap<std::string, std::string> headers;
    std::string body;
    int status;
  } cases[] = {
      {"a good proof", {{"X-Tolvane-Proof", good}}, body, 200},
      {"the same proof again", {{"X-Tolvane-Proof", good}}, body, 403},
      {"another body", {{"X-Tolvane-Proof", page_proof(app.token(), "POST", "/ipc", now_ms(), body)}},
       R"({"cmd":"no_such_command","args":{}})", 403},
      {"another token", {{"X-Tolvane-Proof", page_proof(std::string(64, '0'), "POST", "/ipc", now_ms(), body)}}, body, 403},
      {"the event stream's", {{"X-Tolvane-Proof", page_proof(app.token(), "GET", "/events", now_ms(), "")}}, body, 403},
      // What a listener on the port caught while the program was down, sent to it now.
      {"made before it started", {{"X-Tolvane-Proof", page_proof(app.token(), "POST", "/ipc", started - 1, body)}}, body, 403},
      {"made long ago", {{"X-Tolvane-Proof", page_proof(app.token(), "POST", "/ipc", now_ms() - 600'000, body)}}, body, 403},
      {"made in the future", {{"X-Tolvane-Proof", page_proof(app.token(), "POST", "/ipc", now_ms() + 600'000, body)}}, body, 403},
      {"no parts", {{"X-Tolvane-Proof", ""}}, body, 403},
      {"the token as a proof", {{"X-Tolvane-Proof", app.token()}}, body, 403},
      {"the token, as programs send it", {{"X-Tolvane-Token", app.token()}}, body, 200},
      {"the token, twice", {{"X-Tolvane-Token", app.token()}}, body, 200},
  };
  for (const Case& c : cases) {
    HttpReply r = app.request("POST", "/ipc", c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(Json::parse(r.body).count("ok"), 1u) << c.what << ": " << r.body;
    }
  }

  // The host proves itself to the page before the page sends anything of its own.
  const std::string challenge = "0123456789abcdef0123456789abcdef";
  HttpReply answer = app.request("GET", "/identity?challenge=" + challenge);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, hmac_hex(app.token(), "tolvane host\n" + challenge));
  EXPECT_EQ(answer.header("Cache-Control"), "no-store");
  for (const char* bad : {"", "?challenge=", "?challenge=0123", "?challenge=0123456789ABCDEF0123456789ABCDEF"}) {
    EXPECT_EQ(app.request("GET", std::string("/identity") + bad).status, 400) << bad;
  }

  // The event stream takes a proof of its own path in its query, once, or the token.
  auto open_events = [&](const std::string& query) {
    RawSocket s(app.port());
    s.send("GET /events?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) + "\r\n\r\n");
    std::string head = s.until("\r\n\r\n");
    return head.substr(0, head.find("\r\n"));
  };
  const std::string events = page_proof(app.token(), "GET", "/events", now_ms(), "");
  EXPECT_EQ(open_events("proof=" + events), "HTTP/1.1 200 OK");
  EXPECT_EQ(open_events("proof=" + events), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(open_events("proof=" + page_proof(app.token(), "POST", "/ipc", now_ms(), "")), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(open_events("token=" + app.token()), "HTTP/1.1 200 OK");
  EXPECT_EQ(open_events("token=" + std::string(64, '0')), "HTTP/1.1 403 Forbidden");
}

}  // namespace
}  // namespace tolvane::testing

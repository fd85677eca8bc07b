/*
 * Tests https_get, test_trust_file and status_text against an HttpsStandIn server running locally
 * with a self-signed certificate. TrustStandIn points TOLVANE_TEST_CA_FILE at that certificate for
 * one test's scope, and fetch records the status and the body its sink gathered. One test checks
 * the limits together: no redirects, no error bodies, the size cap, the time limit and HTTPS only.
 */
#include "updates/https.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/https_stand_in.h"
#include "tests/support/temp_dir.h"

namespace tolvane::updates {
namespace {

using namespace std::chrono_literals;
using testing::HttpsStandIn;
using testing::StandInAnswer;
using testing::TempDir;

// Trusts the stand-in's certificate for the length of one test.
class TrustStandIn {
 public:
  explicit TrustStandIn(const HttpsStandIn& server) {
    ::setenv("TOLVANE_TEST_CA_FILE", server.certificate().c_str(), 1);
  }
  ~TrustStandIn() { ::unsetenv("TOLVANE_TEST_CA_FILE"); }
};

struct Fetched {
  // Starts as a failure, so a fetch that never assigned it cannot pass for a success.
  Result<long> status = fail("not run");
  std::string body;
};

// The default limit, 1 << 20, allows 1048576 bytes.
Fetched fetch(const std::string& url, std::uint64_t limit = 1 << 20, std::chrono::milliseconds timeout = 30s) {
  Fetched out;
  out.status = https_get({url, timeout, limit, "Tolvane/0.1.1 (test)"}, [&](std::string_view piece) {
    out.body += piece;
    return Status();
  });
  return out;
}

TEST(HttpsGet, FetchesFromATrustedServer) {
  TempDir dir;
  HttpsStandIn server(dir.path());
  server.answer("/manifest.json", {200, R"({"version":"0.2.0"})", "application/json"});
  TrustStandIn trust(server);
  Fetched got = fetch(server.url("/manifest.json"));
  ASSERT_TRUE(got.status.ok()) << got.status.error();
  EXPECT_EQ(*got.status, 200);
  EXPECT_EQ(got.body, R"({"version":"0.2.0"})");
  EXPECT_EQ(server.last_user_agent(), "Tolvane/0.1.1 (test)");
}

TEST(HttpsGet, RefusesACertificateTheSystemDoesNotTrust) {
  ::unsetenv("TOLVANE_TEST_CA_FILE");
  TempDir dir;
  HttpsStandIn server(dir.path());
  server.answer("/manifest.json", {200, "{}"});
  // Without the variable only the system trust store decides, and it refuses the self-signed
  // certificate before any body arrives.
  Fetched got = fetch(server.url("/manifest.json"));
  ASSERT_FALSE(got.status.ok());
  EXPECT_EQ(got.status.error(), "SSL certificate problem: self-signed certificate");
  EXPECT_EQ(got.body, "");
}

TEST(HttpsGet, KeepsToItsLimits) {
  TempDir dir;
  HttpsStandIn server(dir.path());
  TrustStandIn trust(server);
  StandInAnswer moved_answer(302);
  moved_answer.headers = {{"Location", server.url("/elsewhere")}};
  server.answer("/moved", moved_answer);
  server.answer("/elsewhere", {200, "followed"});
  server.answer("/missing", {404, "error page"});
  server.answer("/large", {200, std::string(4096, 'x')});
  StandInAnswer late(200, "late");
  late.delay = 1500ms;
  server.answer("/slow", late);

  Fetched moved = fetch(server.url("/moved"));
  ASSERT_TRUE(moved.status.ok()) << moved.status.error();
  // The 302 itself is the result, and its Location target is never requested.
  EXPECT_EQ(*moved.status, 302);
  EXPECT_EQ(server.requests("/elsewhere"), 0);

  Fetched missing = fetch(server.url("/missing"));
  ASSERT_TRUE(missing.status.ok());
  EXPECT_EQ(*missing.status, 404);
  EXPECT_EQ(missing.body, "");  // an error page never reaches the caller

  Fetched large = fetch(server.url("/large"), 1000);
  ASSERT_FALSE(large.status.ok());
  EXPECT_EQ(large.status.error(), "The answer is larger than the 1000 bytes allowed.");
  // libcurl may refuse on the announced size, or on_body may refuse mid-stream; either way no more
  // than 1000 bytes reach the sink.
  EXPECT_LE(large.body.size(), 1000u);

  // A body of exactly the limit passes, since only exceeding it fails.
  Fetched exact = fetch(server.url("/large"), 4096);
  ASSERT_TRUE(exact.status.ok()) << exact.status.error();
  EXPECT_EQ(exact.body.size(), 4096u);

  // The answer is held back 1500 ms against a 300 ms limit.
  Fetched slow = fetch(server.url("/slow"), 1000, 300ms);
  ASSERT_FALSE(slow.status.ok());
  EXPECT_TRUE(slow.status.error().starts_with("Operation timed out after")) << slow.status.error();

  std::string plain = server.url("/elsewhere");
  // Replacing the five characters of "https" with "http" gives the same address over plain HTTP,
  // which is refused before any request reaches the server.
  plain.replace(0, 5, "http");
  Fetched insecure = fetch(plain);
  ASSERT_FALSE(insecure.status.ok());
  EXPECT_EQ(server.requests("/elsewhere"), 0);
}

TEST(HttpsGet, TrustsTheTestCertificateForLoopbackAddressesOnly) {
  ::setenv("TOLVANE_TEST_CA_FILE", "/tmp/test-ca.pem", 1);
  struct Case {
    const char* url;
    const char* trusted;
  } cases[] = {
      {"https://127.0.0.1:8443/manifest.json", "/tmp/test-ca.pem"},
      {"https://[::1]:8443/manifest.json", "/tmp/test-ca.pem"},
      {"https://localhost/manifest.json", "/tmp/test-ca.pem"},
      {"https://updates.example.com/manifest.json", ""},
      {"https://127.0.0.1.example.com/manifest.json", ""},
      {"https://user@127.0.0.2/manifest.json", ""},
      {"not a url", ""},
  };
  // Only the three loopback spellings get the file; a lookalike name, another 127 address and text
  // that is not a URL do not.
  for (const Case& c : cases) EXPECT_EQ(test_trust_file(c.url), c.trusted) << c.url;
  ::unsetenv("TOLVANE_TEST_CA_FILE");
  // With the variable unset, even a loopback URL gets no file.
  EXPECT_EQ(test_trust_file("https://127.0.0.1:8443/"), "");
}

TEST(StatusText, NamesTheStatusWithItsReasonPhrase) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  // 599 expects the number alone, the form used when no reason phrase is found.
  EXPECT_EQ(status_text(599), "599");
}

}  // namespace
}  // namespace tolvane::updates

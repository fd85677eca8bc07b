#include "claude/messages_api.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <thread>

#include "keychain/api_key.h"
#include "tests/support/messages_api_stub.h"

namespace tolvane::claude {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::MessagesApiStub;
using testing::StubReply;

constexpr std::string_view kKey = "sk-ant-test-0123456789abcdefXYZ";

const std::string kGoodReply =
    R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-opus-4-7-20990101",)"
    R"("content":[{"type":"text","text":"Hi"}],"stop_reason":"end_turn","usage":{"input_tokens":5,"output_tokens":1}})";

CompletionRequest hello_request() {
  CompletionRequest request;
  request.model = "claude-opus-4-7";
  request.max_tokens = 64;
  request.messages = {{"user", "Hello"}};
  return request;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class MessagesApiTest : public ::testing::Test {
 protected:
  Result<ClaudeReply> call(const CompletionRequest& request, std::chrono::milliseconds timeout = 5s,
                           std::string_view key = kKey) {
    return call_messages_api(MessagesApi{stub_.base(), timeout}, key, request);
  }
  MessagesApiStub stub_;
};

TEST_F(MessagesApiTest, ChecksKeyLimitSizeAndRolesBeforeSending) {
  const std::string two_byte = "\xC3\xA9";  // é: two UTF-8 bytes, one character
  struct Case {
    std::string name;
    CompletionRequest request;
    std::string key = std::string(kKey);
    std::string_view refusal;  // empty: accepted and sent
  };
  auto with = [](auto change) {
    CompletionRequest request = hello_request();
    change(request);
    return request;
  };
  const Case cases[] = {
      {"limit 0", with([](auto& r) { r.max_tokens = 0; }), std::string(kKey), kOutputLimitRefused},
      {"limit 16385", with([](auto& r) { r.max_tokens = 16385; }), std::string(kKey), kOutputLimitRefused},
      {"limit 16384", with([](auto& r) { r.max_tokens = 16384; }), std::string(kKey), ""},
      {"limit 1", with([](auto& r) { r.max_tokens = 1; }), std::string(kKey), ""},
      {"exactly 512000 bytes of two-byte characters",
       with([&](auto& r) { r.messages = {{"user", repeat(two_byte, 256'000)}}; }), std::string(kKey), ""},
      {"512001 bytes", with([&](auto& r) { r.messages = {{"user", repeat(two_byte, 256'000) + "a"}}; }),
       std::string(kKey), kRequestTooLarge},
      {"split over messages and system, at the limit",
       with([](auto& r) {
         r.system = std::string(12'000, 's');
         r.messages = {{"user", std::string(250'000, 'u')}, {"assistant", std::string(250'000, 'a')}};
       }),
       std::string(kKey), ""},
      {"system text tips it over",
       with([](auto& r) {
         r.system = std::string(12'001, 's');
         r.messages = {{"user", std::string(250'000, 'u')}, {"assistant", std::string(250'000, 'a')}};
       }),
       std::string(kKey), kRequestTooLarge},
      {"empty system counts nothing",
       with([](auto& r) {
         r.system = "";
         r.messages = {{"user", std::string(512'000, 'u')}};
       }),
       std::string(kKey), ""},
      {"role with a capital", with([](auto& r) { r.messages = {{"User", "Hello"}}; }), std::string(kKey),
       kInvalidRole},
      {"system role", with([](auto& r) { r.messages = {{"user", "a"}, {"system", "b"}}; }), std::string(kKey),
       kInvalidRole},
      {"oversized with a bad role reports the size",
       with([](auto& r) { r.messages = {{"User", std::string(512'001, 'u')}}; }), std::string(kKey),
       kRequestTooLarge},
      {"no messages at all", with([](auto& r) { r.messages.clear(); }), std::string(kKey), ""},
      {"key with a line break", hello_request(), "sk-ant\r\nx-injected: 1", keychain::kKeyCharactersNotAllowed},
      {"key with a non-ASCII letter", hello_request(), "sk-ant-\xC3\xA9", keychain::kKeyCharactersNotAllowed},
      {"bad key before a bad limit", with([](auto& r) { r.max_tokens = 0; }), "sk\tant",
       keychain::kKeyCharactersNotAllowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t before = stub_.requests().size();
    if (c.refusal.empty()) stub_.push(StubReply::with_status(200, kGoodReply));
    auto reply = call(c.request, 5s, c.key);
    if (c.refusal.empty()) {
      EXPECT_TRUE(reply) << reply.error();
      EXPECT_EQ(stub_.requests().size(), before + 1);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), c.refusal);
      EXPECT_EQ(stub_.requests().size(), before) << "a refused request must not reach the network";
    }
  }
}

TEST_F(MessagesApiTest, PostsExactlyTheHeadersAndBodyOfTheRequest) {
  struct Case {
    std::optional<std::string> system;
    std::string body;
  };
  const Case cases[] = {
      {std::nullopt,
       R"({"model":"claude-haiku-4-5","max_tokens":300,"messages":[{"role":"user","content":"Plan my day"},)"
       R"({"role":"assistant","content":"{\"steps\":"}]})"},
      {"Be brief.",
       R"({"model":"claude-haiku-4-5","max_tokens":300,"system":"Be brief.","messages":[{"role":"user","content":"Plan my day"},)"
       R"({"role":"assistant","content":"{\"steps\":"}]})"},
      {"",
       R"({"model":"claude-haiku-4-5","max_tokens":300,"system":"","messages":[{"role":"user","content":"Plan my day"},)"
       R"({"role":"assistant","content":"{\"steps\":"}]})"},
  };
  for (const Case& c : cases) {
    CompletionRequest request;
    request.model = "claude-haiku-4-5";
    request.max_tokens = 300;
    request.system = c.system;
    request.messages = {{"user", "Plan my day"}, {"assistant", "{\"steps\":"}};
    stub_.push(StubReply::with_status(200, kGoodReply));
    ASSERT_TRUE(call(request));

    testing::StubRequest sent = stub_.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1/messages");
    EXPECT_EQ(sent.body, c.body);
    std::set<std::string> names;
    for (const auto& [name, value] : sent.headers) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"host", "content-length", "x-api-key", "anthropic-version",
                                            "content-type"}));
    EXPECT_EQ(sent.header("x-api-key"), std::string(kKey));
    EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("content-length"), std::to_string(c.body.size()));
  }
}

TEST_F(MessagesApiTest, LargeBodyIsSentWithoutWaitingForContinue) {
  // Control characters are escaped six bytes each: a body of 3 MB, well past the size at
  // which HTTP clients usually ask for "100 Continue" first.
  CompletionRequest request = hello_request();
  request.messages = {{"user", std::string(512'000, '\x01')}};
  stub_.push(StubReply::with_status(200, kGoodReply));
  auto reply = call(request);
  ASSERT_TRUE(reply) << reply.error();
  const testing::StubRequest sent = stub_.requests().back();
  EXPECT_EQ(sent.header("expect"), std::nullopt);
  EXPECT_GT(sent.body.size(), 3'000'000u);
  EXPECT_TRUE(Json::parse(sent.body)["messages"][0]["content"] == request.messages[0].content);
}

TEST_F(MessagesApiTest, MapsSuccessfulReplies) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    Json expected;
  };
  const Case cases[] = {
      {"text blocks joined, other blocks skipped, requested model kept", 200,
       R"({"model":"claude-opus-4-7-20990101","content":[{"type":"tool_use","id":"t1","name":"x","input":{}},)"
       R"({"type":"text","text":"wo"},{"type":"thinking","thinking":"hm","text":"NOT THIS"},{"type":"text","text":"rd"}],)"
       R"("stop_reason":"end_turn","usage":{"input_tokens":12,"output_tokens":3},"extra":{"a":1}})",
       {{"text", "word"}, {"stop_reason", "end_turn"}, {"usage", {{"input_tokens", 12}, {"output_tokens", 3}}},
        {"model", "claude-opus-4-7"}}},
      {"a text block without text contributes nothing", 200,
       R"({"content":[{"type":"text"},{"type":"text","text":"x"},{"type":"Text","text":"not a text block"}]})",
       {{"text", "x"}, {"stop_reason", nullptr}, {"usage", nullptr}, {"model", "claude-opus-4-7"}}},
      {"null usage and stop reason", 200, R"({"content":[],"usage":null,"stop_reason":null})",
       {{"text", ""}, {"stop_reason", nullptr}, {"usage", nullptr}, {"model", "claude-opus-4-7"}}},
      {"cut off at the output limit is still a reply", 200,
       R"({"content":[{"type":"text","text":"The first half"}],"stop_reason":"max_tokens","usage":{"input_tokens":4000000000,"output_tokens":64}})",
       {{"text", "The first half"},
        {"stop_reason", "max_tokens"},
        {"usage", {{"input_tokens", 4000000000u}, {"output_tokens", 64}}},
        {"model", "claude-opus-4-7"}}},
      {"invalid UTF-8 becomes replacement characters", 200,
       "{\"content\":[{\"type\":\"text\",\"text\":\"caf\xC3\xA9 \xFF\xFE ok\"}]}",
       {{"text", "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD ok"}, {"stop_reason", nullptr}, {"usage", nullptr},
        {"model", "claude-opus-4-7"}}},
      {"any 2xx status", 203, R"({"content":[{"type":"text","text":"ok"}]})",
       {{"text", "ok"}, {"stop_reason", nullptr}, {"usage", nullptr}, {"model", "claude-opus-4-7"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stub_.push(StubReply::with_status(c.status, c.body));
    auto reply = call(hello_request());
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(to_json(*reply), c.expected);
  }
}

TEST_F(MessagesApiTest, MapsEveryFailureToItsSentence) {
  const std::string big(kMaxReplyBytes + 1, ' ');
  struct Case {
    std::string name;
    StubReply reply;
    std::string expected;  // the whole message, or its start when `prefix`
    bool prefix = false;
    std::chrono::milliseconds timeout = 5s;
  };
  const Case cases[] = {
      {"error envelope", StubReply::with_status(429, R"({"type":"error","error":{"type":"rate_limit_error","message":"Number of requests has exceeded your rate limit."}})"),
       "Anthropic API (rate_limit_error): Number of requests has exceeded your rate limit."},
      {"error envelope that echoes the key",
       StubReply::with_status(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key: sk-ant-test-0123456789abcdefXYZ"}})"),
       "Anthropic API (authentication_error): invalid x-api-key: [redacted]"},
      {"HTML from a proxy", StubReply::with_status(502, "<html><body>Bad gateway</body></html>", "text/html"),
       "Anthropic returned HTTP 502 Bad Gateway. Try again or check your API account."},
      {"an envelope without a message", StubReply::with_status(503, R"({"type":"error","error":{"type":"overloaded_error"}})"),
       "Anthropic returned HTTP 503 Service Unavailable. Try again or check your API account."},
      {"an overloaded API, without an envelope", StubReply::with_status(529, ""),
       "Anthropic is overloaded at the moment; nothing was saved. Try again in a few minutes."},
      {"an overloaded API", StubReply::with_status(529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
       "Anthropic is overloaded at the moment; nothing was saved. Try again in a few minutes."},
      {"the API's internal error", StubReply::with_status(500, R"({"type":"error","error":{"type":"api_error","message":"Internal server error"}})"),
       "Anthropic had an internal error; nothing was saved. Try again in a few minutes."},
      {"an internal error that says when to try again",
       StubReply::with_status(500, R"({"type":"error","error":{"type":"api_error","message":"Internal server error"}})")
           .with_header("Retry-After: 45"),
       "Anthropic had an internal error; nothing was saved. Try again in 45 seconds."},
      {"a redirect is not followed", StubReply::with_status(301, "moved"),
       "Anthropic returned HTTP 301 Moved Permanently. Try again or check your API account."},
      {"a 200 that is an HTML page", StubReply::with_status(200, "<html>"), std::string(kReplyNotJson)},
      {"a 200 that is plain text", StubReply::with_status(200, "  upstream connect error", "text/plain"),
       std::string(kReplyNotJson)},
      {"an empty 200", StubReply::with_status(200, ""), std::string(kReplyNotJson)},
      {"a 200 that is broken JSON", StubReply::with_status(200, R"({"content":)"),
       "Failed to parse the Anthropic response: parse error", true},
      {"a reply nested 100,000 deep",
       StubReply::with_status(200, R"({"content":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}"),
       "Failed to parse the Anthropic response: The JSON text is nested more than 256 levels deep."},
      {"200 without content", StubReply::with_status(200, R"({"id":"msg_1","stop_reason":"end_turn"})"),
       "Failed to parse the Anthropic response: missing field `content`."},
      {"usage without output tokens", StubReply::with_status(200, R"({"content":[],"usage":{"input_tokens":1}})"),
       "Failed to parse the Anthropic response: missing field `output_tokens` in `usage`."},
      {"negative token count", StubReply::with_status(200, R"({"content":[],"usage":{"input_tokens":-1,"output_tokens":1}})"),
       "Failed to parse the Anthropic response: invalid type: integer at `usage.input_tokens`, expected an unsigned 32-bit integer."},
      {"block without a type", StubReply::with_status(200, R"({"content":[{"text":"x"}]})"),
       "Failed to parse the Anthropic response: missing field `type` in `content[0]`."},
      {"a number too large to hold", StubReply::with_status(200, R"({"content":[],"usage":{"input_tokens":1e999}})"),
       "Failed to parse the Anthropic response: number overflow parsing '1e999'."},
      {"an error body with a number too large to hold",
       StubReply::with_status(500, R"({"error":{"type":"api_error","message":"m"},"retry":1e999})"),
       "Anthropic returned HTTP 500 Internal Server Error. Try again or check your API account."},
      {"a rate limit that says when to try again",
       StubReply::with_status(429, R"({"type":"error","error":{"type":"rate_limit_error","message":"Number of requests has exceeded your rate limit."}})")
           .with_header("Retry-After: 30"),
       "Anthropic API (rate_limit_error): Number of requests has exceeded your rate limit; try again in 30 seconds."},
      {"a wait of one second",
       StubReply::with_status(429, R"({"error":{"type":"rate_limit_error","message":"Slow down"}})").with_header("retry-after:1"),
       "Anthropic API (rate_limit_error): Slow down; try again in 1 second."},
      {"a wait told in minutes, rounded up, without an envelope",
       StubReply::with_status(503, "unavailable", "text/plain").with_header("Retry-After: 541"),
       "Anthropic returned HTTP 503 Service Unavailable. Try again in 10 minutes or check your API account."},
      {"an overloaded API that says when to try again",
       StubReply::with_status(529, "overloaded", "text/plain").with_header("Retry-After: 541"),
       "Anthropic is overloaded at the moment; nothing was saved. Try again in 10 minutes."},
      {"a Retry-After date in the past is no wait",
       StubReply::with_status(429, R"({"error":{"type":"rate_limit_error","message":"Slow down."}})")
           .with_header("Retry-After: Wed, 21 Oct 2015 07:28:00 GMT"),
       "Anthropic API (rate_limit_error): Slow down."},
      {"closed before the status line", StubReply::closed(), std::string(kClosedBeforeAnswer)},
      {"closed inside the body", StubReply::cut_short(200, kGoodReply, 10), std::string(kClosedInsideAnswer)},
      {"reply larger than the cap", StubReply::with_status(200, big), std::string(kReplyTooLarge)},
      {"no status before the deadline", StubReply::with_status(200, kGoodReply).after(3s),
       "Claude did not answer within 300 milliseconds; nothing was saved.", false, 300ms},
      {"body stalls past the deadline", StubReply::cut_short(200, kGoodReply, 10).holding(3s),
       "Claude did not answer within 1 second; nothing was saved.", false, 1s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stub_.push(c.reply);
    auto reply = call(hello_request(), c.timeout);
    ASSERT_FALSE(reply);
    if (c.prefix) {
      EXPECT_TRUE(reply.error().starts_with(c.expected)) << reply.error();
    } else {
      EXPECT_EQ(reply.error(), c.expected);
    }
    EXPECT_EQ(reply.error().find(kKey), std::string::npos) << reply.error();
  }
}

TEST(MessagesApiSentences, TheProductDeadlineIsTwoMinutes) {
  EXPECT_EQ(no_answer_sentence(kRequestTimeout), "Claude did not answer within 120 seconds; nothing was saved.");
}

TEST(MessagesApiSentences, RetryAfterIsReadAsSecondsOrAnHttpDate) {
  // 2026-12-17 10:00:00 UTC, a Thursday.
  const auto now = std::chrono::system_clock::from_time_t(1797501600);
  const std::pair<std::string_view, std::optional<std::chrono::seconds>> cases[] = {
      {"30", 30s},
      {" 7 ", 7s},
      {"3600", 3600s},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"12345678901", std::nullopt},
      // The three forms of an HTTP date, all two minutes ahead.
      {"Thu, 17 Dec 2026 10:02:00 GMT", 120s},
      {"Thursday, 17-Dec-26 10:02:00 GMT", 120s},
      {"Thu Dec 17 10:02:00 2026", 120s},
      {"Thu Dec  7 10:02:00 2026", std::nullopt},  // ten days before
      {"Thu, 17 Dec 2026 10:00:00 GMT", std::nullopt},
      {"Thu, 17 Dec 2026 09:59:00 GMT", std::nullopt},
      {"Fri, 18 Dec 2026 10:00:00 GMT", 86400s},
      {"Thu, 17 Dec 2026 10:02:00 UTC", std::nullopt},
      {"Thu, 17 Dez 2026 10:02:00 GMT", std::nullopt},
      {"Thu, 32 Dec 2026 10:02:00 GMT", std::nullopt},
      {"Thu, 17 Dec 2026 10:02:00 GMT trailing", std::nullopt},
      {"Thu, 17 Dec 2026 25:02:00 GMT", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const auto& [field, wait] : cases) EXPECT_EQ(read_retry_after(field, now), wait) << field;
}

TEST_F(MessagesApiTest, AFailureSaysTheWaitARetryAfterDateGives) {
  auto in_five_minutes = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + 5min + 50s);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&in_five_minutes));
  stub_.push(StubReply::with_status(429, R"({"error":{"type":"rate_limit_error","message":"Slow down."}})")
                 .with_header(std::string("Retry-After: ") + date));
  auto reply = call(hello_request());
  ASSERT_FALSE(reply);
  // Almost six minutes, less the moment the exchange took, rounded up.
  EXPECT_EQ(reply.error(), "Anthropic API (rate_limit_error): Slow down; try again in 6 minutes.");
}

TEST_F(MessagesApiTest, KeyEchoedInTheReplyTextIsCutOut) {
  stub_.push(StubReply::with_status(
      200, R"({"content":[{"type":"text","text":"Your key is sk-ant-test-0123456789abcdefXYZ."}],"stop_reason":"end_turn"})"));
  auto reply = call(hello_request());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->text, "Your key is [redacted].");
}

TEST_F(MessagesApiTest, IgnoresProxiesFromTheEnvironment) {
  MessagesApiStub proxy;
  proxy.push(StubReply::with_status(200, kGoodReply));
  stub_.push(StubReply::with_status(200, kGoodReply));
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    ::setenv(name, proxy.base().c_str(), 1);
  }
  auto reply = call(hello_request());
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(stub_.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests().empty()) << "the key went through a proxy";
}

TEST(MessagesApiTransport, RefusesAnUntrustedCertificateBeforeSendingAnything) {
  MessagesApiStub stub(MessagesApiStub::Mode::https_untrusted);
  stub.push(StubReply::with_status(200, kGoodReply));
  auto reply = call_messages_api(MessagesApi{stub.base(), 5s}, kKey, hello_request());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kCertificateNotTrusted);
  EXPECT_TRUE(stub.requests().empty());
}

// A host that answers a TLS handshake in plain HTTP, as a captive portal or a proxy that
// does not speak TLS does: no secure connection, so the key was never sent.
TEST(MessagesApiTransport, SaysSoWhenNoSecureConnectionCanBeMade) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::thread host([listener] {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    constexpr std::string_view kPlain = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(connection, kPlain.data(), kPlain.size());
    ::shutdown(connection, SHUT_WR);
    char sink[4096];
    while (::read(connection, sink, sizeof sink) > 0) {
    }
    ::close(connection);
  });
  const std::string base = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  auto reply = call_messages_api(MessagesApi{base, 5s}, kKey, hello_request());
  host.join();
  ::close(listener);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kNoSecureConnection);
}

TEST(MessagesApiTransport, ReportsAnAddressWithNothingListening) {
  std::string base;
  {
    MessagesApiStub gone;
    base = gone.base();
  }
  auto reply = call_messages_api(MessagesApi{base, 5s}, kKey, hello_request());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kCouldNotConnect);
}

TEST(MessagesApiTransport, RefusesABaseThatWouldLeakTheKey) {
  MessagesApiStub stub;
  stub.push(StubReply::with_status(200, kGoodReply));
  const std::string bases[] = {
      "http://user:" + std::string(kKey) + "@127.0.0.1:" + std::to_string(stub.port()),
      "ftp://127.0.0.1:" + std::to_string(stub.port()),
      "http://127.0.0.1:" + std::to_string(stub.port()) + "?next=1",
  };
  for (const std::string& base : bases) {
    auto reply = call_messages_api(MessagesApi{base, 5s}, kKey, hello_request());
    ASSERT_FALSE(reply) << base;
    EXPECT_TRUE(reply.error().starts_with("HTTP client init failed: ")) << reply.error();
    EXPECT_EQ(reply.error().find(kKey), std::string::npos) << reply.error();
  }
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace
}  // namespace tolvane::claude

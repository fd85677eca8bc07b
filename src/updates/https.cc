/*
 * Runs one HTTPS GET through libcurl's easy interface and streams a 2xx body into the caller's
 * sink. https_get configures a handle whose write callback, on_body, shares a Transfer record that
 * counts bytes and keeps any sink error. After the request it turns those flags and libcurl's
 * result into a status or one error sentence. host_of and is_loopback_host decide whether the test
 * CA file and the proxy bypass apply.
 */
#include "updates/https.h"

#include "platform/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <mutex>

namespace tolvane::updates {

namespace {

void ensure_curl() {
  static std::once_flag once;
  // call_once runs libcurl's global setup a single time, even when first callers race, before any
  // handle is made.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The host of `url` as libcurl reads it, or empty when it is not a URL.
std::string host_of(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  std::string text(url);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return {};
  std::string out = host;
  curl_free(host);
  return out;
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]" || host == "::1" || host == "localhost";
}

struct Transfer {
  CURL* curl;
  const BodySink* sink;
  std::uint64_t limit;
  std::uint64_t received = 0;
  bool over_limit = false;
  std::optional<Error> sink_error;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  // The status is known once headers have arrived; a non-2xx body is drained uncounted, so the
  // transfer ends normally and its status can be returned.
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return bytes;  // not wanted, only drained
  transfer.received += bytes;
  // Only exceeding the limit fails: with 1000 allowed, the piece that takes received past 1000 is
  // refused before the sink sees it, while exactly 1000 bytes pass.
  if (transfer.received > transfer.limit) {
    transfer.over_limit = true;
    return 0;
  }
  if (Status kept = (*transfer.sink)(std::string_view(data, bytes)); !kept) {
    transfer.sink_error = std::move(kept).take_error();
    return 0;
  }
  return bytes;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};


}  // namespace

std::string test_trust_file(std::string_view url) {
  const char* file = std::getenv("TOLVANE_TEST_CA_FILE");
  if (!file || !*file || !is_loopback_host(host_of(url))) return {};
  return file;
}

std::string status_text(long status) {
  std::string_view reason = platform::http_reason_phrase(status);
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

Result<long> https_get(const HttpsGet& request, const BodySink& sink) {
  ensure_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("The HTTPS client could not be started.");
  char error[CURL_ERROR_SIZE] = {};
  Transfer transfer{curl.get(), &sink, request.body_limit, 0, false, std::nullopt};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl refuses an announced size above the limit before the body arrives; on_body also
  // catches bodies that announce none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_limit));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  std::string trust = test_trust_file(request.url);
  if (!trust.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, trust.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  // A loopback address is never reached through a proxy.
  if (is_loopback_host(host_of(request.url))) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");

  CURLcode rc = curl_easy_perform(c);
  // A refusal from on_body reaches rc only as a write error, so its real cause is checked first.
  if (transfer.sink_error) return std::move(*transfer.sink_error);
  if (transfer.over_limit || rc == CURLE_FILESIZE_EXCEEDED) {
    return fail(fmt::format("The answer is larger than the {} bytes allowed.", request.body_limit));
  }
  // The buffer holds libcurl's detailed message, such as a certificate problem; the generic text
  // for rc covers an empty buffer.
  if (rc != CURLE_OK) return fail(*error ? std::string(error) : std::string(curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace tolvane::updates

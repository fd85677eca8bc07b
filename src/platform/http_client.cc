/*
 * Runs one HTTP GET or POST through a fresh libcurl easy handle and reports where and why it
 * stopped. http_exchange sets up libcurl once, builds the header list and sets the options. It
 * points the body and header callbacks at a stack-local Transfer, which gathers the body under a
 * byte cap, the last response's header fields, and whether a final status line arrived. After
 * curl_easy_perform, the Transfer's flags decide the stage and failure: failure_of sorts the curl
 * codes, and failed makes sure the description ends in a full stop. http_reason_phrase and
 * HttpExchange::header are plain linear lookups over kReasons and the received fields.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace tolvane::platform {

namespace {

// One entry of kReasons; phrase views a string literal, so it lives for the whole program.
struct Reason {
  long status;
  std::string_view phrase;
};

// The registered status codes and their reason phrases (HTTP semantics and WebDAV).
constexpr std::array kReasons = {
    Reason{100, "Continue"},
    Reason{101, "Switching Protocols"},
    Reason{102, "Processing"},
    Reason{103, "Early Hints"},
    Reason{200, "OK"},
    Reason{201, "Created"},
    Reason{202, "Accepted"},
    Reason{203, "Non-Authoritative Information"},
    Reason{204, "No Content"},
    Reason{205, "Reset Content"},
    Reason{206, "Partial Content"},
    Reason{207, "Multi-Status"},
    Reason{208, "Already Reported"},
    Reason{226, "IM Used"},
    Reason{300, "Multiple Choices"},
    Reason{301, "Moved Permanently"},
    Reason{302, "Found"},
    Reason{303, "See Other"},
    Reason{304, "Not Modified"},
    Reason{305, "Use Proxy"},
    Reason{307, "Temporary Redirect"},
    Reason{308, "Permanent Redirect"},
    Reason{400, "Bad Request"},
    Reason{401, "Unauthorized"},
    Reason{402, "Payment Required"},
    Reason{403, "Forbidden"},
    Reason{404, "Not Found"},
    Reason{405, "Method Not Allowed"},
    Reason{406, "Not Acceptable"},
    Reason{407, "Proxy Authentication Required"},
    Reason{408, "Request Timeout"},
    Reason{409, "Conflict"},
    Reason{410, "Gone"},
    Reason{411, "Length Required"},
    Reason{412, "Precondition Failed"},
    Reason{413, "Content Too Large"},
    Reason{414, "URI Too Long"},
    Reason{415, "Unsupported Media Type"},
    Reason{416, "Range Not Satisfiable"},
    Reason{417, "Expectation Failed"},
    Reason{418, "I'm a teapot"},
    Reason{421, "Misdirected Request"},
    Reason{422, "Unprocessable Content"},
    Reason{423, "Locked"},
    Reason{424, "Failed Dependency"},
    Reason{425, "Too Early"},
    Reason{426, "Upgrade Required"},
    Reason{428, "Precondition Required"},
    Reason{429, "Too Many Requests"},
    Reason{431, "Request Header Fields Too Large"},
    Reason{451, "Unavailable For Legal Reasons"},
    Reason{500, "Internal Server Error"},
    Reason{501, "Not Implemented"},
    Reason{502, "Bad Gateway"},
    Reason{503, "Service Unavailable"},
    Reason{504, "Gateway Timeout"},
    Reason{505, "HTTP Version Not Supported"},
    Reason{506, "Variant Also Negotiates"},
    Reason{507, "Insufficient Storage"},
    Reason{508, "Loop Detected"},
    Reason{510, "Not Extended"},
    Reason{511, "Network Authentication Required"},
};

// Trims trailing spaces and line breaks and makes sure the text ends in '.', '!' or '?'. For
// example, "Could not resolve host: x\n" becomes "Could not resolve host: x.", and text that is
// empty or only blanks becomes "unknown error.".
std::string with_full_stop(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return "unknown error.";
  if (text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
  return text;
}

// Names a byte count for messages: whole mebibytes as such, anything else in bytes. So 8388608
// reads "8 MiB", while 1500000 reads "1500000 bytes" and 0 reads "0 bytes".
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

// libcurl's global set-up is not safe to race; do it once, before the first handle.
CURLcode global_init() {
  // A function-local static is initialised once even when threads race, so curl_global_init runs
  // on the first call only. Its result is kept, so a failed set-up is reported on every later call
  // too.
  static CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

// State that the two callbacks share during one perform call; it lives on http_exchange's stack
// and is reached through the WRITEDATA and HEADERDATA pointers.
struct Transfer {
  // Largest body accepted, copied from body_limit; a body of exactly this size still passes.
  std::size_t limit = 0;
  std::string body;
  // Set by on_body when it refuses a chunk, so the write error curl then reports can be told apart
  // from other failures.
  bool over_limit = false;
  // True once the most recent status line was not 1xx; an interim 100 or 103 line sets it back to
  // false.
  bool got_final_status = false;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Leading spaces and tabs are removed, and at the end CR and LF as well, because each header line
// curl hands over still carries its line ending.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Sorts curl's result codes into the caller-facing categories; any code not listed falls to other.
HttpFailure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return HttpFailure::untrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpFailure::tls;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return HttpFailure::closed;
    default:
      return HttpFailure::other;
  }
}

// Appends each chunk unless the total would pass the limit. With limit 10, 6 bytes held and a
// 5-byte chunk, 11 > 10, so nothing of the chunk is kept and the body stays at 6 bytes.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (transfer->body.size() + n > transfer->limit) {
    transfer->over_limit = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  transfer->body.append(data, n);
  return n;
}

// Notes when a final (non-1xx) status line has arrived: failures after it are read failures.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  // A status line such as "HTTP/1.1 200 OK" or "HTTP/2 103": the first digit after the first space
  // decides whether this response is final.
  if (line.starts_with("HTTP/")) {
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos && space + 1 < line.size()) {
      char first = line[space + 1];
      transfer->got_final_status = first >= '2' && first <= '9';
    }
    // Only the last response's fields are kept (an interim 1xx has its own).
    transfer->headers.clear();
    return n;
  }
  if (std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string name(trim_blanks(line.substr(0, colon)));
    // Names are lowered byte by byte in ASCII only, which HttpExchange::header's exact lower-case
    // comparison depends on.
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    transfer->headers.emplace_back(std::move(name), std::string(trim_blanks(line.substr(colon + 1))));
  }
  return n;
}

// Deleters, so the easy handle and the header list are released on every return path.
struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Builds a failed exchange; status stays 0 and headers and body stay empty.
HttpExchange failed(HttpStage stage, HttpFailure failure, std::string description) {
  HttpExchange exchange;
  exchange.stage = stage;
  exchange.failure = failure;
  exchange.error = with_full_stop(std::move(description));
  return exchange;
}

}  // namespace

// Linear scan in received order, so with duplicate fields the first one wins; the name must
// already be lower case, since the comparison is exact.
const std::string* HttpExchange::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (field == name) return &value;
  }
  return nullptr;
}

// Linear search of kReasons; a status that is not listed, such as 299 or 0, yields an empty view.
std::string_view http_reason_phrase(long status) {
  for (const Reason& reason : kReasons) {
    if (reason.status == status) return reason.phrase;
  }
  return {};
}

HttpExchange http_exchange(const HttpRequest& request) {
  // Fails before any handle exists if the one-time global set-up failed.
  if (CURLcode code = global_init(); code != CURLE_OK) {
    return failed(HttpStage::init, HttpFailure::setup, curl_easy_strerror(code));
  }
  std::unique_ptr<CURL, CurlCleanup> handle(curl_easy_init());
  if (!handle) return failed(HttpStage::init, HttpFailure::setup, "the transfer handle could not be created");
  CURL* curl = handle.get();

  // Every line is ours: no 100-continue round trip (slow, and some servers answer
  // it wrongly) and no catch-all Accept header.
  std::unique_ptr<curl_slist, SlistCleanup> headers;
  // curl_slist_append returns the head of the list, which is the same pointer once the list is
  // non-empty. Releasing before reset keeps unique_ptr from freeing the list it is about to hold
  // again. On failure the old list is left as it was and still owned.
  auto add_header = [&headers](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  for (const std::string& line : request.headers) {
    if (!add_header(line)) return failed(HttpStage::init, HttpFailure::setup, "out of memory");
  }
  // Empty values make curl drop its own Expect and Accept headers rather than send them.
  if (!add_header("Expect:") || !add_header("Accept:")) {
    return failed(HttpStage::init, HttpFailure::setup, "out of memory");
  }

  Transfer transfer;
  transfer.limit = request.body_limit;
  // curl fills this with a more specific message than curl_easy_strerror gives; it must stay alive
  // until perform returns, which it does in this scope.
  char error_text[CURL_ERROR_SIZE] = {};

  CURLcode code = CURLE_OK;
  // Stops at the first failed option: later calls are skipped, and code keeps that error for the
  // check after the list.
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, request.allow_plain_http ? "http,https" : "https");
  // Signals are the process's business, not the library's (threads and time-outs).
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // The proxy variables of the environment do not apply: the reply must come from the
  // host the request names.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  set(CURLOPT_HTTPHEADER, headers.get());
  // Any method other than exactly "POST" is sent as GET. POSTFIELDS only points at request.body,
  // which outlives the perform call because request is borrowed for the whole function.
  if (request.method == "POST") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, request.body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  if (code != CURLE_OK) return failed(HttpStage::init, HttpFailure::setup, curl_easy_strerror(code));

  code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    // Checked first because refusing a chunk makes curl report a generic write error, which
    // failure_of would file under other.
    if (transfer.over_limit) {
      return failed(HttpStage::read, HttpFailure::too_large,
                    fmt::format("the reply is larger than {}", size_text(request.body_limit)));
    }
    // An empty error buffer means curl wrote nothing specific, so the generic text for the code is
    // used.
    std::string description = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
    // Whether a final status line came decides the stage. A reset after "HTTP/1.1 200" is a read
    // failure; the same reset before any status line is a send failure.
    return failed(transfer.got_final_status ? HttpStage::read : HttpStage::send, failure_of(code),
                  std::move(description));
  }

  HttpExchange exchange;
  // stage and failure keep their complete and none defaults; status is the last response's code.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.status);
  exchange.headers = std::move(transfer.headers);
  exchange.body = std::move(transfer.body);
  return exchange;
}

}  // namespace tolvane::platform

#include "claude/api_base.h"

#include <curl/curl.h>

#include <fmt/format.h>
#include <strings.h>

#include <memory>
#include <optional>

namespace tolvane::claude {

namespace {

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlCleanup>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// A parsed http(s) base with no credentials, query or fragment; null otherwise.
Url parse_base(std::string_view base) {
  Url url(curl_url());
  if (!url) return nullptr;
  std::string text(base);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return nullptr;
  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) ||
      part(url.get(), CURLUPART_QUERY) || part(url.get(), CURLUPART_FRAGMENT)) {
    return nullptr;
  }
  return url;
}

bool loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "[::1]" || strcasecmp(host.c_str(), "localhost") == 0;
}

}  // namespace

bool is_loopback_base(std::string_view base) {
  Url url = parse_base(base);
  if (!url) return false;
  auto host = part(url.get(), CURLUPART_HOST);
  auto path = part(url.get(), CURLUPART_PATH);
  // CURLUPART_PORT is only present when the base names one.
  return host && loopback_host(*host) && part(url.get(), CURLUPART_PORT) && (!path || *path == "/" || path->empty());
}

std::string select_api_base(std::string_view configured, const char* override_value) {
  if (override_value && is_loopback_base(override_value)) return override_value;
  return std::string(configured);
}

std::chrono::milliseconds select_timeout(std::chrono::milliseconds product, const char* base_override,
                                         const char* override_value) {
  if (!base_override || !is_loopback_base(base_override) || !override_value) return product;
  std::string_view digits(override_value);
  if (digits.empty() || digits.size() > 9) return product;
  long long ms = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return product;
    ms = ms * 10 + (c - '0');
  }
  if (ms < 1 || ms > product.count()) return product;
  return std::chrono::milliseconds(ms);
}

Result<Endpoint> endpoint_url(std::string_view base, std::string_view path) {
  Url url = parse_base(base);
  if (!url) return fail(fmt::format("the Messages API address \"{}\" is not a valid https address.", base));
  bool plain_http = part(url.get(), CURLUPART_SCHEME) == "http";
  if (plain_http && !is_loopback_base(base)) {
    return fail(fmt::format("the Messages API address \"{}\" does not use https.", base));
  }
  std::string full_path = part(url.get(), CURLUPART_PATH).value_or("");
  while (!full_path.empty() && full_path.back() == '/') full_path.pop_back();
  full_path += path;
  if (curl_url_set(url.get(), CURLUPART_PATH, full_path.c_str(), 0) != CURLUE_OK) {
    return fail(fmt::format("the Messages API address \"{}\" is not a valid https address.", base));
  }
  auto full = part(url.get(), CURLUPART_URL);
  if (!full) return fail(fmt::format("the Messages API address \"{}\" is not a valid https address.", base));
  return Endpoint{*full, plain_http};
}

}  // namespace tolvane::claude

#include "git/remote.h"

#include "git/runner.h"
#include "git/status.h"
#include "git/text.h"
#include "platform/files.h"

namespace tolvane::git {

std::string without_credentials(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos) {
    std::size_t authority = scheme_end + 3;
    std::size_t authority_end = url.find_first_of("/?#", authority);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    std::size_t at = url.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
    if (at == std::string_view::npos || at < authority) return std::string(url);
    std::string cleaned(url.substr(0, authority));
    cleaned += url.substr(at + 1);
    return cleaned;
  }
  // The scp-like form [user@]host:path: no slash before the first colon.
  std::size_t colon = url.find(':');
  std::size_t slash = url.find('/');
  if (colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon)) {
    return std::string(url);
  }
  std::size_t at = url.rfind('@', colon);
  if (at == std::string_view::npos || url.substr(0, at) == "git") return std::string(url);
  return std::string(url.substr(at + 1));
}

std::optional<std::string> remote_url(const std::string& folder) {
  // Another work tree's repository, reached through a .git file, is not asked either.
  auto found = find_repository(folder);
  if (!found || found->place != RepositoryPlace::own) return std::nullopt;
  auto bytes = git_bytes(folder, {"remote", "get-url", "origin"});
  if (!bytes) return std::nullopt;
  std::string text(trim(platform::lossy_utf8(*bytes)));
  if (text.empty()) return std::nullopt;
  text = without_credentials(text);
  return text;
}

}  // namespace tolvane::git

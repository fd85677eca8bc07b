// The repository's "origin" remote, as a link the user can keep.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::git {

// `url` without the user name and password of a URL ("https://user:token@host/x" gives
// "https://host/x"). The conventional "git@host:path" address keeps its "git" login,
// which is no credential; any other login of that form is removed.
std::string without_credentials(std::string_view url);

// The URL of the "origin" remote of `folder`, credentials removed; nothing when there is
// none, when the folder's repository is not its own (find_repository), or Git fails in any
// way (a time-out included). Never an error.
std::optional<std::string> remote_url(const std::string& folder);

}  // namespace tolvane::git

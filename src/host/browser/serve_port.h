// The address the browser host served on last time, kept in the configuration folder: the
// port, and with it the browser's storage for the page, and the token the page holds stay
// the same from one start to the next, so an open page keeps working across restarts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tolvane::host {

inline constexpr std::string_view kServePortFile = "serve-port";
inline constexpr std::string_view kServeTokenFile = "serve-token";

// The port kept in `config_dir`; nothing when none is kept or the file holds no port.
std::optional<int> remembered_port(const std::filesystem::path& config_dir);

// Keeps `port` in `config_dir`, in a file private to the user (0600) that is replaced as a
// whole or not at all; the system's text on failure.
Status remember_port(const std::filesystem::path& config_dir, int port);

// The token kept in `config_dir` (64 lowercase hexadecimal digits); nothing when none is
// kept, the file holds anything else, or others than its owner may read it (a token that
// may have been seen is no secret any more).
std::optional<std::string> remembered_token(const std::filesystem::path& config_dir);

// Keeps `token` in `config_dir`, in a file private to the user (0600) that is replaced as a
// whole or not at all; the system's text on failure.
Status remember_token(const std::filesystem::path& config_dir, std::string_view token);

}  // namespace tolvane::host

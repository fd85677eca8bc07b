// The port the browser host served on last time, kept in the configuration folder: the
// page's address, and with it the browser's storage for the page, stays the same from one
// start to the next.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/result.h"

namespace tolvane::host {

inline constexpr std::string_view kServePortFile = "serve-port";

// The port kept in `config_dir`; nothing when none is kept or the file holds no port.
std::optional<int> remembered_port(const std::filesystem::path& config_dir);

// Keeps `port` in `config_dir`, in a file private to the user (0600) that is replaced as a
// whole or not at all; the system's text on failure.
Status remember_port(const std::filesystem::path& config_dir, int port);

}  // namespace tolvane::host

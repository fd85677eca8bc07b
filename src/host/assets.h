// The embedded front end: every built file by its path, served by both hosts.
#pragma once

#include <span>
#include <string_view>

namespace tolvane::host {

struct Asset {
  std::string_view path;          // "/index.html", "/assets/index-abc123.js", ...
  std::string_view content_type;
  std::string_view bytes;
};

std::span<const Asset> embedded_assets();

// The asset at `path` (query and fragment ignored); unknown paths that do not look like
// files get "/index.html", so the router's path routes load the page. Null: not found.
const Asset* find_asset(std::string_view path);

}  // namespace tolvane::host

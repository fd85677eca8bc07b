#include "host/assets.h"

namespace tolvane::host {

const Asset* find_asset(std::string_view path) {
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") path = "/index.html";
  const Asset* index = nullptr;
  for (const Asset& asset : embedded_assets()) {
    if (asset.path == path) return &asset;
    if (asset.path == "/index.html") index = &asset;
  }
  // A route such as /projects/3 has no dot in its last segment; a missing file does.
  std::string_view last = path.substr(path.rfind('/') + 1);
  if (last.find('.') == std::string_view::npos && !path.starts_with("/assets/")) return index;
  return nullptr;
}

}  // namespace tolvane::host

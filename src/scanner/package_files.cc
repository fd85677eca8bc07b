#include "scanner/package_files.h"

#include "platform/files.h"

namespace tolvane::scanner {

std::optional<PackageFile> read_truncated(int dir_fd, std::string_view name, std::size_t limit) {
  std::string path(name);
  auto file = platform::RegularFile::open_at(dir_fd, path.c_str(), platform::Links::within);
  if (!file) return std::nullopt;
  std::string bytes;
  auto more = file->read_head(limit, bytes);
  if (!more) return std::nullopt;
  return PackageFile{std::move(path), platform::lossy_utf8(bytes), *more};
}

std::optional<PackageFile> read_readme(int dir_fd) {
  for (std::string_view name : README_NAMES) {
    if (auto file = read_truncated(dir_fd, name, README_LIMIT)) return file;
  }
  return std::nullopt;
}

std::optional<PackageFile> read_projectbase_summary(int dir_fd) {
  return read_truncated(dir_fd, PROJECTBASE_NAME, PROJECTBASE_LIMIT);
}

std::vector<PackageFile> read_manifests(int dir_fd) {
  std::vector<PackageFile> found;
  for (std::string_view name : MANIFEST_NAMES) {
    if (auto file = read_truncated(dir_fd, name, MANIFEST_LIMIT)) found.push_back(std::move(*file));
  }
  return found;
}

}  // namespace tolvane::scanner

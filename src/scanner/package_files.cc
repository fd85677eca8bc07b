/*
 * Reads the small known files of an open project folder. read_truncated is the one reader: it
 * opens a name relative to dir_fd, following links only within the folder, reads at most `limit`
 * bytes and records whether more followed. The README, summary and manifest readers all go through
 * it. Manifests are appended from three sources in a fixed order, the last being files picked by
 * extension from a sorted listing.
 */
#include "scanner/package_files.h"

#include <algorithm>

#include "inspect/build_files.h"
#include "lib/ascii.h"
#include "platform/files.h"
#include "platform/walk.h"

namespace tolvane::scanner {

std::optional<PackageFile> read_truncated(int dir_fd, std::string_view name, std::size_t limit) {
  std::string path(name);
  auto file = platform::RegularFile::open_at(dir_fd, path.c_str(), platform::Links::within);
  if (!file) return std::nullopt;
  std::string bytes;
  // An empty result is a read failure and yields nothing; otherwise its value says whether bytes
  // remained past `limit`, which becomes `truncated`.
  auto more = file->read_head(limit, bytes);
  if (!more) return std::nullopt;
  // The name stays the one asked for, also when it is a link.
  return PackageFile{std::move(path), platform::lossy_utf8(bytes), *more};
}

std::optional<PackageFile> read_readme(int dir_fd) {
  for (std::string_view name : README_NAMES) {
    // A candidate that is a folder, a FIFO or a link out of the folder gives nothing here, so the
    // next name is tried.
    if (auto file = read_truncated(dir_fd, name, README_LIMIT)) return file;
  }
  return std::nullopt;
}

std::optional<PackageFile> read_projectbase_summary(int dir_fd) {
  return read_truncated(dir_fd, PROJECTBASE_NAME, PROJECTBASE_LIMIT);
}

namespace {

bool manifest_extension(std::string_view name) {
  // The extension comes back lowercased, so "App.SLN" matches; a name without one never matches.
  const std::string extension = lower_extension(name);
  return !extension.empty() && std::find(std::begin(inspect::BUILD_FILE_EXTENSIONS), std::end(inspect::BUILD_FILE_EXTENSIONS),
                                         extension) != std::end(inspect::BUILD_FILE_EXTENSIONS);
}

}  // namespace

std::vector<PackageFile> read_manifests(int dir_fd) {
  std::vector<PackageFile> found;
  for (std::string_view name : MANIFEST_NAMES) {
    if (auto file = read_truncated(dir_fd, name, MANIFEST_LIMIT)) found.push_back(std::move(*file));
  }
  for (std::string_view name : inspect::BUILD_FILE_NAMES) {
    if (auto file = read_truncated(dir_fd, name, MANIFEST_LIMIT)) found.push_back(std::move(*file));
  }
  // A descriptor of its own, so that the listing starts at the first entry.
  auto folder = platform::open_directory_at(dir_fd, ".");
  platform::DirListing listing;
  if (!folder || !platform::list_directory(folder->get(), listing)) return found;
  listing.sort_by_name();
  std::size_t taken = 0;
  // Only files actually read count toward the limit; among App.SLN, Core.fsproj, Tests.vcxproj,
  // Zed.csproj and lib.cabal, byte order puts the uppercase names first and lib.cabal is not
  // reached.
  for (std::size_t i = 0; i < listing.size() && taken < MANIFEST_EXTENSION_LIMIT; ++i) {
    std::string_view name = listing.name(i);
    if (name.starts_with('.') || listing.type(i) == platform::EntryType::directory) continue;
    // The name is reported as it is stored, so it must be text.
    if (!manifest_extension(name) || platform::lossy_utf8(name) != name) continue;
    if (auto file = read_truncated(dir_fd, name, MANIFEST_LIMIT)) {
      found.push_back(std::move(*file));
      ++taken;
    }
  }
  return found;
}

}  // namespace tolvane::scanner

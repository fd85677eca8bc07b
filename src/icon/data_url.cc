#include "icon/data_url.h"

#include <functional>

#include <sodium.h>

#include "platform/files.h"

namespace tolvane::icon {

namespace {

struct ImageType {
  std::string_view extension;
  std::string_view mime;
};

constexpr ImageType IMAGE_TYPES[] = {
    {"png", "image/png"},  {"svg", "image/svg+xml"}, {"webp", "image/webp"}, {"ico", "image/x-icon"},
    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},   {"gif", "image/gif"},
};

// The extension of the last component of a path, Path-style: none for ".name" or "name".
std::optional<std::string> file_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return std::nullopt;
  return platform::lossy_utf8(name.substr(dot + 1));
}

}  // namespace

std::optional<std::string_view> extension_to_mime(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const ImageType& type : IMAGE_TYPES) {
    if (type.extension == lower) return type.mime;
  }
  return std::nullopt;
}

namespace {

// The opened file as a data URL of the type its name gives; nothing for another type, a
// file over the limit, or one that could not be opened or read.
std::optional<ProjectIcon> encode(const std::string& path, const std::function<Result<platform::RegularFile>()>& open) {
  auto extension = file_extension(path);
  if (!extension) return std::nullopt;
  auto mime = extension_to_mime(*extension);
  if (!mime) return std::nullopt;
  auto file = open();
  if (!file || file->size() > IMAGE_SIZE_LIMIT) return std::nullopt;
  std::string bytes;
  auto more = file->read_head(IMAGE_SIZE_LIMIT, bytes);
  if (!more || *more) return std::nullopt;  // more: it grew past the limit meanwhile
  std::string url = "data:";
  url += *mime;
  url += ";base64,";
  url += base64(bytes);
  return ProjectIcon{std::move(url), platform::lossy_utf8(path)};
}

}  // namespace

std::optional<ProjectIcon> read_as_data_url(const std::string& path) {
  return encode(path, [&] { return platform::RegularFile::open(path, platform::Links::follow); });
}

std::optional<ProjectIcon> read_as_data_url_within(int dir_fd, const std::string& relative, const std::string& path) {
  return encode(path, [&] { return platform::RegularFile::open_at(dir_fd, relative.c_str(), platform::Links::within); });
}

}  // namespace tolvane::icon

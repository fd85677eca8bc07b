#include "icon/data_url.h"

#include <sys/stat.h>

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

std::optional<ProjectIcon> read_as_data_url(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > IMAGE_SIZE_LIMIT) {
    return std::nullopt;
  }
  auto extension = file_extension(path);
  if (!extension) return std::nullopt;
  auto mime = extension_to_mime(*extension);
  if (!mime) return std::nullopt;
  auto file = platform::read_file_head(path, IMAGE_SIZE_LIMIT);
  if (!file || file->truncated) return std::nullopt;  // truncated: it grew past the limit meanwhile
  std::string url = "data:";
  url += *mime;
  url += ";base64,";
  url += base64(file->bytes);
  return ProjectIcon{std::move(url), platform::lossy_utf8(path)};
}

}  // namespace tolvane::icon

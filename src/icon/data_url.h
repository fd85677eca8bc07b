// Image files as data URLs.
#pragma once

#include "platform/base64.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::icon {

// A project's icon: a data URL and the file it came from.
struct ProjectIcon {
  std::string data_url;
  std::string source_path;
};

inline constexpr std::size_t IMAGE_SIZE_LIMIT = 2'097'152;

// The MIME type of an image extension (lower-cased ASCII first), or nothing for a non-image.
std::optional<std::string_view> extension_to_mime(std::string_view extension);

using platform::base64;

// The file (links followed) as "data:<mime>;base64,<bytes>"; nothing when it is missing,
// not a regular file, larger than IMAGE_SIZE_LIMIT or not of an image type.
std::optional<ProjectIcon> read_as_data_url(const std::string& path);

// The same for the file `relative` inside the open folder `dir_fd`, shown as `path`: a
// symbolic link on the way is followed only to a file inside that folder.
std::optional<ProjectIcon> read_as_data_url_within(int dir_fd, const std::string& relative, const std::string& path);

}  // namespace tolvane::icon

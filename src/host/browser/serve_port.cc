#include "host/browser/serve_port.h"

#include <charconv>
#include <string>

#include "platform/files.h"

namespace tolvane::host {

namespace {

// A port number and a newline are all the file ever holds.
constexpr std::size_t kFileLimit = 16;

}  // namespace

std::optional<int> remembered_port(const std::filesystem::path& config_dir) {
  auto read = platform::read_file_head(config_dir / kServePortFile, kFileLimit, platform::Links::refuse);
  if (!read || read->truncated) return std::nullopt;
  std::string_view text(read->bytes);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

Status remember_port(const std::filesystem::path& config_dir, int port) {
  const std::filesystem::path path = config_dir / kServePortFile;
  const std::string text = std::to_string(port) + "\n";
  if (platform::entry_exists(path)) {
    // Replacing keeps the file's permission bits, so they are narrowed first.
    TOLVANE_TRY(platform::make_private_file(path));
    return platform::overwrite_file(path, text);
  }
  auto file = platform::PartialFile::create(path);
  if (!file) return std::move(file).take_error();
  TOLVANE_TRY(file->write(text));
  return file->publish();
}

}  // namespace tolvane::host

#include "host/browser/serve_port.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "platform/files.h"

namespace tolvane::host {

namespace {

// A port number or a token, and a newline, are all either file ever holds.
constexpr std::size_t kFileLimit = 128;
constexpr std::size_t kTokenLength = 64;

// The file's one line, without the line end; nothing when it cannot be read or holds more.
std::optional<std::string> read_line(const std::filesystem::path& path) {
  auto read = platform::read_file_head(path, kFileLimit, platform::Links::refuse);
  if (!read || read->truncated) return std::nullopt;
  std::string text = std::move(read->bytes);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// Written in full to a new private file that then takes the old one's place in one step.
Status keep_line(const std::filesystem::path& path, std::string_view line) {
  auto file = platform::PartialFile::create(path);
  if (!file) return std::move(file).take_error();
  TOLVANE_TRY(file->write(std::string(line) + "\n"));
  return file->replace();
}

}  // namespace

std::optional<int> remembered_port(const std::filesystem::path& config_dir) {
  auto text = read_line(config_dir / kServePortFile);
  if (!text || text->empty()) return std::nullopt;
  int port = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), port);
  if (ec != std::errc() || end != text->data() + text->size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

Status remember_port(const std::filesystem::path& config_dir, int port) {
  return keep_line(config_dir / kServePortFile, std::to_string(port));
}

std::optional<std::string> remembered_token(const std::filesystem::path& config_dir) {
  const std::filesystem::path path = config_dir / kServeTokenFile;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return std::nullopt;
  }
  auto text = read_line(path);
  if (!text || text->size() != kTokenLength) return std::nullopt;
  for (char c : *text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return text;
}

Status remember_token(const std::filesystem::path& config_dir, std::string_view token) {
  return keep_line(config_dir / kServeTokenFile, token);
}

}  // namespace tolvane::host

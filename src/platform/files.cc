#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tolvane::platform {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Error os_error(int code) { return fail(system_error_text(code)); }

struct Opened {
  int fd;
  struct stat st;
};

Result<Opened> open_regular(const std::filesystem::path& path, Links links) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return fail("Not a regular file.");
  return Opened{fd.release(), st};
}

// Reads up to `want` bytes at `offset` (pread loop); stops early at end of file.
Status read_at(int fd, std::uint64_t offset, std::size_t want, std::string& out) {
  out.resize(want);
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd, out.data() + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return {};
}

std::int64_t mtime_ms(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

}  // namespace

std::string system_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in `buffer`.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Result<RegularFile> RegularFile::open(const std::filesystem::path& path, Links links) {
  auto opened = open_regular(path, links);
  if (!opened) return std::move(opened).take_error();
  return RegularFile(opened->fd, static_cast<std::uint64_t>(opened->st.st_size), mtime_ms(opened->st));
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), modified_ms_(other.modified_ms_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    modified_ms_ = other.modified_ms_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status RegularFile::read_at(std::uint64_t offset, std::size_t want, std::string& out) const {
  return platform::read_at(fd_, offset, want, out);
}

Result<FileBytes> read_file_head(const std::filesystem::path& path, std::size_t limit,
                                 Links links) {
  auto opened = open_regular(path, links);
  if (!opened) return std::move(opened).take_error();
  Fd fd(opened->fd);
  FileBytes file;
  file.size = static_cast<std::uint64_t>(opened->st.st_size);
  file.modified_ms = mtime_ms(opened->st);
  // One byte past the limit tells a file of exactly `limit` bytes from a longer one,
  // even when the file grows while it is read.
  TOLVANE_TRY(read_at(fd.get(), 0, limit + 1, file.bytes));
  if (file.bytes.size() > limit) {
    file.bytes.resize(limit);
    file.truncated = true;
  }
  return file;
}

Result<FileBytes> read_file_tail(const std::filesystem::path& path, std::size_t limit,
                                 Links links) {
  auto opened = open_regular(path, links);
  if (!opened) return std::move(opened).take_error();
  Fd fd(opened->fd);
  FileBytes file;
  file.size = static_cast<std::uint64_t>(opened->st.st_size);
  file.modified_ms = mtime_ms(opened->st);
  std::uint64_t start = file.size > limit ? file.size - limit : 0;
  TOLVANE_TRY(read_at(fd.get(), start, limit, file.bytes));
  file.truncated = start > 0;
  return file;
}

std::string lossy_utf8(std::string_view bytes, bool drop_partial_tail) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Count the valid continuation bytes of this sequence (the maximal valid prefix).
    std::size_t valid = 1;
    while (valid < len && i + valid < n) {
      unsigned char cc = s[i + valid];
      unsigned char min = valid == 1 ? lo : 0x80, max = valid == 1 ? hi : 0xBF;
      if (cc < min || cc > max) break;
      ++valid;
    }
    if (valid == len) {
      out.append(bytes.substr(i, len));
    } else if (i + valid == n && drop_partial_tail) {
      break;  // a character cut at the end of the window
    } else {
      out += kReplacement;
    }
    i += valid;
  }
  return out;
}

Status write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  auto file = NewFile::create(path);
  if (!file) return std::move(file).take_error();
  TOLVANE_TRY(file->write(bytes));
  return file->finish();
}

Result<NewFile> NewFile::create(const std::filesystem::path& path, bool* exists) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (exists) *exists = fd < 0 && errno == EEXIST;
  if (fd < 0) return os_error(errno);
  return NewFile(path, fd);
}

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      finished_(std::exchange(other.finished_, true)) {}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!finished_) ::unlink(path_.c_str());
}

Status NewFile::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status NewFile::set_mode(unsigned mode) {
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return os_error(errno);
  return {};
}

Status NewFile::finish() {
  if (::fsync(fd_) != 0) return os_error(errno);
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return os_error(errno);
  finished_ = true;
  return {};
}

namespace {
Status sync_path(const std::filesystem::path& path, int flags) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags));
  if (fd.get() < 0) return os_error(errno);
  if (::fsync(fd.get()) != 0) return os_error(errno);
  return {};
}
}  // namespace

bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Status sync_file(const std::filesystem::path& path) { return sync_path(path, O_NOFOLLOW); }

Status sync_folder(const std::filesystem::path& folder) {
  return sync_path(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY);
}

Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return os_error(errno);
  // The file system has no non-replacing rename: a hard link is refused for an existing
  // name just the same, and the old name is dropped once the new one exists.
  if (::link(from.c_str(), to.c_str()) != 0) return os_error(errno);
  if (::unlink(from.c_str()) != 0) return os_error(errno);
  return {};
}

}  // namespace tolvane::platform

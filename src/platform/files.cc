#include "platform/files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <optional>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tolvane::platform {

namespace {

Error os_error(int code) { return fail(system_error_text(code)); }

// The process umask, read without changing it (umask(2) can only read by setting, which
// would race with other threads creating files).
mode_t current_umask() {
  auto status = read_file_head("/proc/self/status", 4096);
  if (status) {
    auto at = status->bytes.find("Umask:");
    if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status->bytes.c_str() + at + 6, nullptr, 8));
  }
  return 022;
}

// "PID.N": a part of a temporary file name that no other call of this process and no
// other running process uses (N counts the calls of this process).
std::string unique_part() {
  static std::atomic<std::uint64_t> calls{0};
  return std::to_string(::getpid()) + "." + std::to_string(calls.fetch_add(1, std::memory_order_relaxed));
}

std::int64_t mtime_ms(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

struct Opened {
  UniqueFd fd;
  struct stat st;
};

// The real path of what `fd` stands for, as the kernel names it.
std::optional<std::string> real_path_of(int fd) {
  char buffer[PATH_MAX + 1];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer || buffer[0] != '/') return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool lies_within(int fd, int dir_fd) {
  auto file = real_path_of(fd);
  auto dir = real_path_of(dir_fd);
  if (!file || !dir) return false;
  if (*dir == "/") return true;
  return file->size() > dir->size() && file->starts_with(*dir) && (*file)[dir->size()] == '/';
}

// `name` below `dir_fd`, its links followed only inside that folder. The kernel's
// RESOLVE_BENEATH does this in one step; where it refuses (an absolute link, which may still
// lead inside) or is missing, the file is opened plainly and its real path compared.
int open_within(int dir_fd, const char* name, int flags, int& error) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, dir_fd, name, &how, sizeof how));
  if (fd >= 0) return fd;
  error = errno;
  if (error != EXDEV && error != ENOSYS && error != EPERM && error != EINVAL && error != E2BIG) return -1;
  fd = ::openat(dir_fd, name, flags);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (!lies_within(fd, dir_fd)) {
    ::close(fd);
    error = EXDEV;
    return -1;
  }
  return fd;
}

Result<Opened> open_regular(int dir_fd, const char* name, Links links, int* error_code) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  auto failed = [&](int code) {
    if (error_code) *error_code = code;
    return os_error(code);
  };
  int within_error = 0;
  UniqueFd fd(links == Links::within ? open_within(dir_fd, name, flags, within_error) : ::openat(dir_fd, name, flags));
  if (!fd.valid() && links == Links::within && within_error == EXDEV) {
    if (error_code) *error_code = EXDEV;
    return fail(OUTSIDE_FOLDER);
  }
  if (!fd.valid()) return failed(links == Links::within ? within_error : errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    if (error_code) *error_code = 0;
    return fail("Not a regular file.");
  }
  if (error_code) *error_code = 0;
  return Opened{std::move(fd), st};
}

// Reads up to `want` bytes at `offset` (pread loop) into `out`; stops early at end of
// file. The buffer starts at the size fstat gave (+1 to notice growth) and doubles only
// while the file keeps delivering, so a large limit costs nothing for a small file.
Status read_at(int fd, std::uint64_t offset, std::size_t want, std::uint64_t size_hint,
               std::string& out) {
  std::uint64_t expected = size_hint > offset ? size_hint - offset : 0;
  std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(want, expected + 1));
  if (capacity == 0 && want > 0) capacity = 1;
  out.resize(capacity);
  std::size_t got = 0;
  while (got < want) {
    if (got == out.size()) out.resize(std::min(want, std::max<std::size_t>(out.size() * 2, 4096)));
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    // A short read that reaches the size fstat gave is the end of a regular file; a file
    // that grew would have filled the buffer (which holds one byte more).
    if (got < out.size() && offset + got >= size_hint) break;
  }
  out.resize(got);
  return {};
}

}  // namespace

Result<RegularFile> RegularFile::open(const std::filesystem::path& path, Links links,
                                      int* error_code) {
  return open_at(AT_FDCWD, path.c_str(), links, error_code);
}

Result<RegularFile> RegularFile::open_at(int dir_fd, const char* name, Links links,
                                         int* error_code) {
  auto opened = open_regular(dir_fd, name, links, error_code);
  if (!opened) return std::move(opened).take_error();
  return RegularFile(std::move(opened->fd), static_cast<std::uint64_t>(opened->st.st_size),
                     mtime_ms(opened->st));
}

Result<bool> RegularFile::read_head(std::size_t limit, std::string& out) const {
  // One byte past the limit tells a file of exactly `limit` bytes from a longer one,
  // even when the file grows while it is read.
  TOLVANE_TRY(platform::read_at(fd_.get(), 0, limit + 1, size_, out));
  if (out.size() > limit) {
    out.resize(limit);
    return true;
  }
  return false;
}

Status RegularFile::read_at(std::uint64_t offset, std::size_t want, std::string& out) const {
  return platform::read_at(fd_.get(), offset, want, size_, out);
}

std::string system_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in `buffer`.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Result<FileBytes> read_file_head(const std::filesystem::path& path, std::size_t limit,
                                 Links links, int* error_code) {
  auto file = RegularFile::open(path, links, error_code);
  if (!file) return std::move(file).take_error();
  FileBytes bytes;
  bytes.size = file->size();
  bytes.modified_ms = file->modified_ms();
  auto truncated = file->read_head(limit, bytes.bytes);
  if (!truncated) return std::move(truncated).take_error();
  bytes.truncated = *truncated;
  return bytes;
}

Result<FileBytes> read_file_tail(const std::filesystem::path& path, std::size_t limit,
                                 Links links) {
  auto opened = open_regular(AT_FDCWD, path.c_str(), links, nullptr);
  if (!opened) return std::move(opened).take_error();
  FileBytes file;
  file.size = static_cast<std::uint64_t>(opened->st.st_size);
  file.modified_ms = mtime_ms(opened->st);
  std::uint64_t start = file.size > limit ? file.size - limit : 0;
  TOLVANE_TRY(read_at(opened->fd.get(), start, limit, file.size, file.bytes));
  file.truncated = start > 0;
  return file;
}

namespace {

// The sequence starting at s[i] (a byte of 0x80 or more): how many bytes it takes when it
// is well formed, else the length of its longest valid prefix (at least 1).
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};

Utf8Sequence utf8_sequence(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned char c = s[i];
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
  if (len == 0) return {1, false};
  std::size_t valid = 1;
  while (valid < len && i + valid < n) {
    unsigned char cc = s[i + valid];
    unsigned char min = valid == 1 ? lo : 0x80, max = valid == 1 ? hi : 0xBF;
    if (cc < min || cc > max) break;
    ++valid;
  }
  return {valid, valid == len};
}

}  // namespace

std::string lossy_utf8(std::string_view bytes, bool drop_partial_tail) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      out.push_back(static_cast<char>(s[i]));
      ++i;
      continue;
    }
    Utf8Sequence seq = utf8_sequence(s, i, n);
    if (seq.valid) {
      out.append(bytes.substr(i, seq.length));
    } else if (i + seq.length == n && drop_partial_tail && s[i] >= 0xC2 && s[i] <= 0xF4) {
      break;  // a character cut at the end of the window
    } else {
      out += kReplacement;
    }
    i += seq.length;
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

Result<NewFile> NewFile::create_partial(const std::filesystem::path& folder, std::string_view name) {
  // A process of the same id may have been killed mid-write and left its file: the
  // next number is tried then.
  for (int attempt = 0;; ++attempt) {
    bool exists = false;
    auto file = create(folder / (std::string(name) + "." + unique_part() + ".partial"), &exists);
    if (file || !exists || attempt == 100) return file;
  }
}

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      finished_(std::exchange(other.finished_, true)) {}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!finished_) ::unlink(path_.c_str());
}

namespace {
Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}
}  // namespace

Status NewFile::write(std::string_view bytes) { return write_all(fd_, bytes); }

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
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags));
  if (fd.get() < 0) return os_error(errno);
  if (::fsync(fd.get()) != 0) return os_error(errno);
  return {};
}
}  // namespace

namespace {

// Set by use_named_partial_files.
std::atomic<bool> named_partials_only{false};

// The last line of a note whose temporary's folder was the root of a mounted file system (a
// USB stick, a network share): when that folder is later found on the file system of its
// parent, the disk is not mounted there, and the temporary may still be on it.
constexpr std::string_view kOnItsOwnDisk = "own disk\n";

// Whether `folder` is the root of a file system mounted there, as its parent ("..", as the
// kernel resolves it) is on another one; nullopt when either cannot be read.
std::optional<bool> is_mount_root(const std::filesystem::path& folder) {
  struct stat here {}, parent {};
  if (::stat(folder.c_str(), &here) != 0 || !S_ISDIR(here.st_mode)) return std::nullopt;
  if (::stat((folder / "..").c_str(), &parent) != 0) return std::nullopt;
  return here.st_dev != parent.st_dev;
}

// Notes in `notes` that the temporary file `temporary` (an absolute path) is about to be
// created: its path on a line ended by a newline, so that a note cut short is never taken for
// a whole one, and kOnItsOwnDisk when its folder is the root of a mounted file system.
// Flushed with its folder before the temporary exists.
Result<NewFile> note_temporary(const std::filesystem::path& notes, const std::filesystem::path& temporary) {
  TOLVANE_TRY(make_private_folder(notes));
  auto note = NewFile::create_partial(notes, "temporary");
  if (!note) return std::move(note).take_error();
  std::string text = temporary.string() + "\n";
  if (is_mount_root(temporary.parent_path()).value_or(false)) text += kOnItsOwnDisk;
  TOLVANE_TRY(note->write(text));
  if (::fsync(note->fd()) != 0) return os_error(errno);
  TOLVANE_TRY(sync_folder(notes));
  return note;
}

}  // namespace

void use_named_partial_files(bool named) { named_partials_only = named; }

Result<PartialFile> PartialFile::create(const std::filesystem::path& destination, const std::filesystem::path& notes) {
  const std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
  if (!named_partials_only) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      UniqueFd unnamed(fd);
      // The mode is the file's from the start, whatever the umask left of it.
      if (::fchmod(fd, 0600) != 0) return os_error(errno);
      return PartialFile(std::nullopt, std::nullopt, std::move(unnamed), destination);
    }
    // EOPNOTSUPP: a file system without unnamed files; EISDIR: a kernel without them.
    if (errno != EOPNOTSUPP && errno != EISDIR) return os_error(errno);
  }
  // The note holds the temporary's exact path, so it is written for each name tried: a start
  // that finds it removes that one file, without listing a folder on a disk that may be slow
  // or absent.
  std::error_code ec;
  const std::filesystem::path beside = notes.empty() ? folder : std::filesystem::absolute(folder, ec);
  if (ec) return os_error(ec.value());
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path temporary =
        beside / (destination.filename().string() + "." + unique_part() + ".partial");
    std::optional<NewFile> note;
    if (!notes.empty()) {
      auto noted = note_temporary(notes, temporary);
      if (!noted) return std::move(noted).take_error();
      note.emplace(std::move(*noted));
    }
    bool exists = false;
    auto file = NewFile::create(temporary, &exists);
    if (file) return PartialFile(std::move(note), std::move(*file), UniqueFd(), destination);
    if (note) {
      // The name is another file's (a process of the same id was killed mid-write): its
      // note must not outlast this attempt.
      note.reset();
      (void)sync_folder(notes);
    }
    if (!exists || attempt == 100) return std::move(file).take_error();
  }
}

int PartialFile::fd() const { return named_ ? named_->fd() : unnamed_.get(); }

Status PartialFile::write(std::string_view bytes) { return write_all(fd(), bytes); }

namespace {
// Set by use_copy_range; the system call when null.
std::atomic<CopyRange> copy_range_stand_in{nullptr};
}  // namespace

void use_copy_range(CopyRange copy_range) { copy_range_stand_in = copy_range; }

Result<std::uint64_t> copy_contents(int from, int to, std::uint64_t limit) {
  struct stat source {}, before {};
  if (::fstat(from, &source) != 0 || ::fstat(to, &before) != 0) return os_error(errno);
  const std::uint64_t size = static_cast<std::uint64_t>(source.st_size);
  const CopyRange copy_range = copy_range_stand_in.load();
  off_t offset = 0;
  auto left = [&] { return limit - static_cast<std::uint64_t>(offset); };
  while (left() > 0) {
    const std::size_t piece = std::min<std::uint64_t>(left(), 1 << 30);
    ssize_t n = copy_range ? copy_range(from, &offset, to, nullptr, piece, 0)
                           : ::copy_file_range(from, &offset, to, nullptr, piece, 0);
    if (n > 0) continue;
    // A zero is not always the end: some file systems (FUSE, network mounts) and older
    // kernels across file systems answer 0 for a file that holds more. Reading tells.
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Older kernels copy only within one file system, and some file systems not at all.
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return os_error(errno);
    break;
  }
  std::string buffer;
  while (left() > 0) {
    if (buffer.empty()) buffer.resize(1 << 20);
    ssize_t n = ::pread(from, buffer.data(), std::min<std::uint64_t>(left(), buffer.size()), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) break;
    TOLVANE_TRY(write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))));
    offset += n;
  }
  // Less than the file held when the copy began: it shrank meanwhile, or its file system
  // delivers less than it reports. Such a copy is no copy of it.
  const std::uint64_t copied = static_cast<std::uint64_t>(offset);
  if (copied < std::min(limit, size)) {
    return fail("Only " + std::to_string(copied) + " of the file's " + std::to_string(size) + " bytes could be read.");
  }
  // And what `to` holds now, as its own file system reports it: a copy that claimed more
  // than it wrote is no copy either.
  struct stat after {};
  if (::fstat(to, &after) != 0) return os_error(errno);
  const std::uint64_t expected = static_cast<std::uint64_t>(before.st_size) + copied;
  if (static_cast<std::uint64_t>(after.st_size) != expected) {
    return fail("The copy holds " + std::to_string(after.st_size) + " bytes where " + std::to_string(expected) +
                " were written.");
  }
  return copied;
}

Status PartialFile::copy_from(int source) {
  auto copied = copy_contents(source, fd());
  if (!copied) return std::move(copied).take_error();
  return {};
}

Status PartialFile::set_mode(unsigned mode) {
  if (::fchmod(fd(), static_cast<mode_t>(mode)) != 0) return os_error(errno);
  return {};
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : note_(std::move(other.note_)), named_(std::move(other.named_)), unnamed_(std::move(other.unnamed_)),
      destination_(std::move(other.destination_)) {
  other.note_.reset();
  other.named_.reset();
}

PartialFile::~PartialFile() {
  if (!named_) return;
  named_.reset();  // not published: the temporary goes
  (void)drop_note();
}

Status PartialFile::drop_note() {
  Status flushed = sync_folder(destination_.parent_path());
  if (note_ && !flushed) (void)note_->finish();  // a finished file stays
  note_.reset();
  return flushed;
}

Status PartialFile::name_temporary(bool replace) {
  Status named = named_->finish();
  if (named && replace && ::rename(named_->path().c_str(), destination_.c_str()) != 0) named = os_error(errno);
  if (named && !replace) named = move_no_replace(named_->path(), destination_);
  if (!named) ::unlink(named_->path().c_str());
  named_.reset();
  Status flushed = drop_note();
  return named ? flushed : named;
}

Status PartialFile::publish() {
  if (named_) return name_temporary(false);
  if (::fsync(unnamed_.get()) != 0) return os_error(errno);
  // Through /proc, as any user may; without /proc, by the descriptor itself, which needs
  // the right to look up any file (root). Either way an existing name is never replaced.
  const std::string self = "/proc/self/fd/" + std::to_string(unnamed_.get());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    int code = errno;
    if (code != ENOENT || ::linkat(unnamed_.get(), "", AT_FDCWD, destination_.c_str(), AT_EMPTY_PATH) != 0) {
      return os_error(code == ENOENT ? errno : code);
    }
  }
  unnamed_.reset();
  return sync_folder(destination_.parent_path());
}

Status PartialFile::replace() {
  if (named_) return name_temporary(true);
  if (::fsync(unnamed_.get()) != 0) return os_error(errno);
  // linkat never replaces, and rename cannot take a descriptor: the file gets a name of its
  // own first, one that no other call or running process uses.
  const std::filesystem::path folder = destination_.parent_path().empty() ? "." : destination_.parent_path();
  const std::string self = "/proc/self/fd/" + std::to_string(unnamed_.get());
  std::filesystem::path linked;
  for (int attempt = 0;; ++attempt) {
    linked = folder / (destination_.filename().string() + "." + unique_part() + ".partial");
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, linked.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
    int code = errno;
    if (code == ENOENT && ::linkat(unnamed_.get(), "", AT_FDCWD, linked.c_str(), AT_EMPTY_PATH) == 0) break;
    if (code == ENOENT) code = errno;
    if (code != EEXIST || attempt == 100) return os_error(code);
  }
  if (::rename(linked.c_str(), destination_.c_str()) != 0) {
    int code = errno;
    ::unlink(linked.c_str());
    return os_error(code);
  }
  unnamed_.reset();
  return sync_folder(folder);
}

bool is_partial_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".partial";
  if (!name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  // Two dot-separated numbers before the suffix, and a name before them.
  for (int part = 0; part < 2; ++part) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
    std::string_view digits = name.substr(dot + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    name = name.substr(0, dot);
  }
  return !name.empty();
}

std::optional<int> partial_name_pid(std::string_view name) {
  if (!is_partial_name(name)) return std::nullopt;
  name.remove_suffix(std::string_view(".partial").size());
  name = name.substr(0, name.rfind('.'));
  std::string_view digits = name.substr(name.rfind('.') + 1);
  int pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

namespace {

// Whether process `pid` no longer runs (another that got the id since counts as running).
bool has_ended(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// What became of the temporary a note names, by its exact path: true when it is gone now
// (removed here, or known to be gone, or not a file the write left), false while it is out
// of reach (its folder missing or unreadable, its disk not mounted), for a later start.
bool settle_noted(const std::filesystem::path& temporary, bool on_its_own_disk) {
  const std::filesystem::path folder = temporary.parent_path();
  struct stat st {};
  if (::lstat(temporary.c_str(), &st) == 0) {
    // Anything but a regular file of this user is not what the write left.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return true;
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return false;
    // The note goes only once the removal is on disk (see PartialFile::drop_note).
    return sync_folder(folder).ok();
  }
  if (errno != ENOENT) return false;
  // No such file: gone, if its folder is really there. A folder whose disk is not mounted
  // is missing, or is the bare mount point on the file system of its parent.
  std::optional<bool> mounted = is_mount_root(folder);
  return mounted && (*mounted || !on_its_own_disk);
}

}  // namespace

void remove_ended_partials(const std::filesystem::path& folder, std::string_view name) {
  constexpr std::string_view kSuffix = ".partial";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    auto pid = partial_name_pid(entry);
    if (!pid) continue;
    // "NAME.PID.N.partial" for exactly this NAME, not a longer name that ends in digits.
    const std::string prefix = std::string(name) + "." + std::to_string(*pid) + ".";
    if (!entry.starts_with(prefix)) continue;
    std::string_view counter = std::string_view(entry).substr(prefix.size());
    counter.remove_suffix(std::min(counter.size(), kSuffix.size()));
    if (counter.empty() || counter.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (!has_ended(*pid)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      ::unlink(it->path().c_str());
    }
  }
}

void remove_noted_partials(const std::filesystem::path& notes) {
  constexpr std::size_t kNoteLimit = 64 * 1024;  // longer than any path
  std::error_code ec;
  for (std::filesystem::directory_iterator it(notes, ec), end; !ec && it != end; it.increment(ec)) {
    auto pid = partial_name_pid(it->path().filename().string());
    // This process's own id: a note of the program image that ran under it before a restart
    // (exec keeps the id), since this start has noted nothing yet.
    if (!pid || (*pid != ::getpid() && !has_ended(*pid))) continue;
    auto note = read_file_head(it->path(), kNoteLimit, Links::refuse);
    if (!note) continue;
    std::string_view text = note->bytes;
    const bool on_its_own_disk = text.ends_with("\n" + std::string(kOnItsOwnDisk));
    if (on_its_own_disk) text.remove_suffix(kOnItsOwnDisk.size());
    if (!note->truncated && text.ends_with('\n')) {
      const std::filesystem::path temporary(text.substr(0, text.size() - 1));
      // Only a temporary of the process that wrote the note, by the name it gave it: the
      // user's folder may hold files of that shape that are not the program's. A note that
      // names anything else names nothing to remove.
      if (temporary.is_absolute() && partial_name_pid(temporary.filename().string()) == pid &&
          !settle_noted(temporary, on_its_own_disk)) {
        continue;
      }
    }
    ::unlink(it->path().c_str());
  }
}

Status make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) {
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return os_error(ec.value());
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return os_error(errno);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() && ::chmod(folder.c_str(), st.st_mode & 07700) != 0) {
    return os_error(errno);
  }
  return {};
}

Status make_private_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status() : os_error(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) == 0600) return {};
  if (::chmod(path.c_str(), 0600) != 0) return os_error(errno);
  return {};
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool lies_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

Status sync_file(const std::filesystem::path& path) { return sync_path(path, O_NOFOLLOW); }

Status sync_folder(const std::filesystem::path& folder) {
  return sync_path(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY);
}

Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, int* error_code) {
  auto failed = [&](int code) {
    if (error_code) *error_code = code;
    return os_error(code);
  };
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return failed(errno);
  // The file system has no non-replacing rename: a hard link is refused for an existing
  // name just the same, and the old name is dropped once the new one exists.
  if (::link(from.c_str(), to.c_str()) != 0) return failed(errno);
  if (::unlink(from.c_str()) != 0) return failed(errno);
  return {};
}

Status overwrite_file(const std::filesystem::path& path, std::string_view bytes, int* error_code) {
  auto failed = [&](int code) {
    if (error_code) *error_code = code;
    return os_error(code);
  };
  if (error_code) *error_code = 0;
  // What is there now decides: a link or anything but a regular file is refused before a
  // byte is written; a regular file keeps its permission bits.
  mode_t mode = 0666 & ~current_umask();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return failed(ELOOP);
    if (S_ISDIR(st.st_mode)) return failed(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail("Not a regular file.");
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return failed(errno);
  }
  // The new text goes into a fresh file beside the old one, which is replaced in one step
  // only once the new one is complete on disk: a failed write leaves the old text whole.
  // A name of this call's own: two writes of the same file at once never share one.
  const std::filesystem::path staging =
      path.parent_path() / ("." + path.filename().string() + ".writing-" + unique_part());
  auto file = NewFile::create(staging);
  if (!file) return std::move(file).take_error();
  TOLVANE_TRY(file->write(bytes));
  TOLVANE_TRY(file->set_mode(mode));
  TOLVANE_TRY(file->finish());
  if (::rename(staging.c_str(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(staging.c_str());
    return failed(code);
  }
  return sync_folder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    Utf8Sequence seq = utf8_sequence(s, i, n);
    if (!seq.valid) return false;
    i += seq.length;
  }
  return true;
}

}  // namespace tolvane::platform

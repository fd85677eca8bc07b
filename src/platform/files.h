// Files as the program reads and writes them. Bounded reads of user files: opened
// non-blocking and close-on-exec, refused unless fstat shows a regular file (a FIFO, device
// or socket never blocks a thread), and never more than the caller's limit (+1 byte to tell
// that there was more) held in memory. Besides them: UTF-8 checks and lossy decoding, files
// created new and private (NewFile), files that get their name only once complete
// (PartialFile) and the clean-up of what a killed write left, private folders, copies
// between open files, flushing a file or folder to disk, and moving or overwriting a file
// in one step.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/fd.h"

namespace tolvane::platform {

// How a read treats symbolic links on its way to the file: followed anywhere, refused in the
// last component (O_NOFOLLOW), or followed only while the file they lead to lies inside the
// folder the name is relative to (for reads inside a project that must never leave it).
enum class Links { follow, refuse, within };

// The failure of a Links::within open whose file lies outside its folder; `error_code`
// receives EXDEV.
inline constexpr char OUTSIDE_FOLDER[] = "The file lies outside its folder.";

struct FileBytes {
  std::string bytes;         // at most `limit` bytes
  bool truncated = false;    // the file held more than `limit` bytes
  std::uint64_t size = 0;    // the size fstat reported at open
  std::int64_t modified_ms = 0;
};

// An open regular file. Opening refuses anything fstat does not show as a regular file
// ("Is a directory (os error 21)" for a folder, "Not a regular file." for the rest), and
// with Links::refuse a symbolic link in the last component (O_NOFOLLOW). `error_code`,
// when given, receives the errno of a failure (0 for a non-regular entry).
class RegularFile {
 public:
  static Result<RegularFile> open(const std::filesystem::path& path, Links links = Links::follow,
                                  int* error_code = nullptr);
  // `name` relative to the open folder `dir_fd` (openat); it may hold slashes. With
  // Links::within, the file must lie inside that folder however it is reached (compared by
  // the real paths of both), or the open fails with OUTSIDE_FOLDER.
  static Result<RegularFile> open_at(int dir_fd, const char* name, Links links,
                                     int* error_code = nullptr);

  std::uint64_t size() const { return size_; }  // as fstat reported it at open
  std::int64_t modified_ms() const { return modified_ms_; }
  int fd() const { return fd_.get(); }

  // Reads the first `limit` bytes into `out` (its buffer is reused, never sized beyond
  // what the file holds); true when the file held more than `limit` bytes. At most
  // limit + 1 bytes are read, however much the file grows meanwhile.
  Result<bool> read_head(std::size_t limit, std::string& out) const;
  // Replaces `out` with up to `want` bytes from `offset`; fewer only at the end of the file.
  Status read_at(std::uint64_t offset, std::size_t want, std::string& out) const;

 private:
  RegularFile(UniqueFd fd, std::uint64_t size, std::int64_t modified_ms)
      : fd_(std::move(fd)), size_(size), modified_ms_(modified_ms) {}
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::int64_t modified_ms_ = 0;
};

// The first `limit` bytes of a regular file. With Links::refuse a symbolic link in the
// last component is refused (O_NOFOLLOW). Failures carry the system's description;
// `error_code`, when given, receives its errno (0 for a non-regular entry).
Result<FileBytes> read_file_head(const std::filesystem::path& path, std::size_t limit,
                                 Links links = Links::follow, int* error_code = nullptr);

// The last `limit` bytes of a regular file (truncated: the window does not start at 0).
Result<FileBytes> read_file_tail(const std::filesystem::path& path, std::size_t limit,
                                 Links links = Links::follow);

// The operating system's description of errno `code`, e.g. "No such file or directory".
std::string system_error_text(int code);

// Lossy UTF-8: invalid sequences become U+FFFD. With `drop_partial_tail`, an incomplete
// sequence at the very end (a cut inside a character) is dropped instead.
std::string lossy_utf8(std::string_view bytes, bool drop_partial_tail = false);

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Creates `path` exclusively (O_CREAT|O_EXCL|O_NOFOLLOW) with mode 0600, writes `bytes`,
// fsyncs and closes. Refuses an existing file with the system's text (EEXIST). A file it
// created but could not finish writing is removed again.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

// A file created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) and written in pieces.
// Unless `finish` succeeds, the destructor removes it again, so a failed or abandoned
// write never leaves a partial file behind.
class NewFile {
 public:
  // Fails with the system's text; `exists` tells an existing path (EEXIST) from other causes.
  static Result<NewFile> create(const std::filesystem::path& path, bool* exists = nullptr);
  // A new file "NAME.PID.N.partial" in `folder` (see is_partial_name), a name no other call
  // of this or any running process uses: for a write whose leftovers a later start removes.
  static Result<NewFile> create_partial(const std::filesystem::path& folder, std::string_view name);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();

  Status write(std::string_view bytes);
  // Sets the permission bits (e.g. those of a file this one is about to replace).
  Status set_mode(unsigned mode);
  // Flushes to stable storage and closes; the file then stays.
  Status finish();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

 private:
  NewFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
  bool finished_ = false;
};

// Appends to the open regular file `to` what the open file `from` holds from its start, at
// most `limit` bytes (copy_file_range where the kernel can, read and write elsewhere); the
// number of bytes copied. A 0 from copy_file_range is taken for the end only once read
// agrees. Fails when fewer bytes could be read than fstat gave for `from` at the start (up
// to `limit`), or when `to` does not then hold that many bytes more than before.
Result<std::uint64_t> copy_contents(int from, int to, std::uint64_t limit = UINT64_MAX);

// What copy_contents calls in place of copy_file_range(2).
using CopyRange = ssize_t (*)(int from, off_t* from_offset, int to, off_t* to_offset, std::size_t length,
                              unsigned flags);
// With a `copy_range`, copy_contents calls it from now on instead of the system's (nullptr:
// the system's again): for tests of file systems whose copy_file_range misreports.
void use_copy_range(CopyRange copy_range);

// A file that gets its final name only once it is complete. It is created without a name
// (O_TMPFILE, mode 0600) in the folder of `destination` and written in pieces; `publish`
// flushes it and links it in under the destination's name, never over what is there. Until
// then nothing of it is in the folder: a failure, a full disk or a kill leaves the folder as
// it was. Where the file system refuses unnamed files (vfat, exFAT, many FUSE mounts), it is
// created exclusively under a temporary name beside the destination instead,
// "NAME.PID.N.partial" (which no other call of this or any running process uses), renamed by
// `publish` and removed again by the destructor when it was not published. A kill leaves
// that file behind; given a folder `notes` (a private one of the program's own, created
// owner-only when missing), the temporary's exact path is first noted there in a file of its
// own, which goes once the temporary is gone for good, so that remove_noted_partials(notes)
// at a later start can remove what a killed write left. No temporary is created unless its
// note was written.
class PartialFile {
 public:
  static Result<PartialFile> create(const std::filesystem::path& destination,
                                    const std::filesystem::path& notes = {});

  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  ~PartialFile();

  Status write(std::string_view bytes);
  // Appends everything the open file `fd` holds from its start (see copy_contents).
  Status copy_from(int fd);
  Status set_mode(unsigned mode);
  // Flushes the file, names it `destination` (EEXIST when anything is there by now, and then
  // nothing of it stays), and flushes the folder. The temporary's note goes only once the
  // folder is flushed; where that fails, it stays for remove_noted_partials to settle.
  Status publish();
  // Flushes the file and puts it in place of what is at `destination` in one step (rename),
  // as an update replaces a program: readers see the old file or the new one, never part of
  // either. An unnamed file is first linked in under a temporary name "NAME.PID.N.partial"
  // beside it, which exists only until the rename right after. Then flushes the folder (and
  // drops the note as publish does).
  Status replace();

  // The temporary name where the file system refused an unnamed file; empty otherwise.
  std::filesystem::path temporary_name() const { return named_ ? named_->path() : std::filesystem::path(); }
  // The note of that temporary in `notes`; empty when there is none.
  std::filesystem::path note_name() const { return note_ ? note_->path() : std::filesystem::path(); }

 private:
  PartialFile(std::optional<NewFile> note, std::optional<NewFile> named, UniqueFd unnamed,
              std::filesystem::path destination)
      : note_(std::move(note)), named_(std::move(named)), unnamed_(std::move(unnamed)),
        destination_(std::move(destination)) {}
  int fd() const;
  // Names the finished temporary `destination_` (replacing what is there, or never), or
  // removes it when that fails; then drop_note.
  Status name_temporary(bool replace);
  // Once the temporary has its final name or is gone: flushes its folder, and only then
  // removes the note, so that a power cut never leaves the temporary without one. Where the
  // folder cannot be flushed the note stays, for a later start. The flush's outcome.
  Status drop_note();
  // Never finished while the temporary may exist, so that it goes when it is dropped.
  std::optional<NewFile> note_;
  std::optional<NewFile> named_;  // the fallback
  UniqueFd unnamed_;
  std::filesystem::path destination_;
};

// True for a file name NewFile::create_partial (or PartialFile's fallback) gave a temporary
// file ("NAME.PID.N.partial"): what a write that was killed before it was published left behind.
bool is_partial_name(std::string_view file_name);

// The process id such a temporary name carries (the PID of "NAME.PID.N.partial"); nullopt
// for any other name, or a number too large to be a process id.
std::optional<int> partial_name_pid(std::string_view file_name);

// Removes from `folder` the regular files of this user that a write to `folder` / `name`
// left under a temporary name ("NAME.PID.N.partial", this NAME exactly) while its process
// ran, once that process no longer runs. A process of that id that still runs may be
// writing it (or is a stranger that got the id since): its file stays until a later call.
void remove_ended_partials(const std::filesystem::path& folder, std::string_view name);

// Removes what writes of processes that no longer run left under a temporary name where
// PartialFile noted them in `notes` (see PartialFile::create), and their notes: each note
// removes the one temporary it names, of its own process, by that exact path (no folder but
// `notes` is listed, so a slow or absent disk costs a few calls per note), never another
// file. A note whose temporary is out of reach (its folder missing or unreadable, its disk
// not mounted) stays for a later call. For the start of the program, before this process has
// noted anything: a note under this process's own id is then one that the program image
// which ran under it before a restart (exec keeps the id) left, and counts as ended.
void remove_noted_partials(const std::filesystem::path& notes);

// With `named`, PartialFile in this process writes from now on as on a file system without
// unnamed files (false: as the file system allows): for tests of that fallback, whatever
// disk they run on.
void use_named_partial_files(bool named);

// Makes `folder` (and its missing parents, with the default mode) and leaves it private
// to its owner: created 0700, or narrowed to 0700 when it exists with wider access and
// belongs to this user. A symbolic link to a folder is used as it is.
Status make_private_folder(const std::filesystem::path& folder);

// Narrows an existing regular file of this user to owner read and write (0600); nothing
// there is success; a link, anything but a regular file, or another user's file is left alone.
Status make_private_file(const std::filesystem::path& path);

// True when anything, a dangling symbolic link included, is at `path` (lstat succeeds).
bool entry_exists(const std::filesystem::path& path);

// Whether `inner` is `outer` or lies inside it, compared component by component as written
// ("/a/bc" is not inside "/a/b"). Nothing is resolved: no link, "." or "..", so a caller
// asking where a file really is passes real paths (std::filesystem::canonical); `outer`
// has no trailing separator.
bool lies_inside(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Flushes a file that is already written (e.g. by SQLite) to stable storage.
Status sync_file(const std::filesystem::path& path);

// Flushes a folder's entries, so that a file created or renamed inside it survives a crash.
Status sync_folder(const std::filesystem::path& folder);

// Moves `from` to `to` within one file system, refusing (EEXIST) when `to` exists.
// Where the file system cannot rename without replacing, it links and unlinks instead.
// `error_code`, when given, receives the errno of a failure (EXDEV: another file system).
Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       int* error_code = nullptr);

// Replaces the regular file at `path` (or creates it, mode 0666 before the umask) with
// `bytes`: written to a new file beside it, flushed, then renamed over it, so a failed
// write leaves the old content whole; an existing file keeps its permission bits. A
// symbolic link is refused (ELOOP), a folder too (EISDIR), and anything else that is not a
// regular file; never written through, never blocking. Failures carry the system's
// description; `error_code` receives errno (0 for a non-regular entry).
Status overwrite_file(const std::filesystem::path& path, std::string_view bytes, int* error_code = nullptr);

}  // namespace tolvane::platform

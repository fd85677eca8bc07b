// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A temporary folder on another file system than TempDir's (the machine's memory file
// system), removed with everything in it afterwards; its path is empty when there is none.
class OtherDiskDir {
 public:
  OtherDiskDir();
  ~OtherDiskDir();
  OtherDiskDir(const OtherDiskDir&) = delete;
  OtherDiskDir& operator=(const OtherDiskDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file, or empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Runs a command line through /bin/sh in `cwd` (test fixtures only, e.g. `git init`);
// fails the current test when it exits non-zero.
void shell(const std::filesystem::path& cwd, const std::string& command);
// The id of a child process that was killed and reaped: no process runs under it, until the
// system hands the id out again.
pid_t ended_process_id();

}  // namespace tolvane::testing

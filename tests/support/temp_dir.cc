/*
 * Filesystem and process helpers for tests. TempDir owns a fresh directory under the system temp
 * path and removes it with its contents, and OtherDiskDir tries for one on a different device. The
 * free functions write and read files, run shell commands in a folder, and yield the id of a
 * process that has already ended.
 */
#include "tests/support/temp_dir.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tolvane::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  // mkdtemp replaced the XXXXXX in place; canonical resolves symlinks in the temp path, so paths
  // built from it compare equal to resolved ones.
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; give them back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

OtherDiskDir::OtherDiskDir() {
  char pattern[] = "/dev/shm/tolvane-test-XXXXXX";
  if (!::mkdtemp(pattern)) return;
  // The directory is kept only when /dev/shm is on a different device from the temp directory;
  // otherwise it is removed and path_ stays empty.
  struct stat here {}, there {};
  if (::stat(std::filesystem::temp_directory_path().c_str(), &here) != 0 || ::stat(pattern, &there) != 0 ||
      here.st_dev == there.st_dev) {
    ::rmdir(pattern);
    return;
  }
  path_ = pattern;
}

OtherDiskDir::~OtherDiskDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void shell(const std::filesystem::path& cwd, const std::string& command) {
  // The folder is single-quoted so that spaces survive; a non-zero status fails the test and
  // returns from shell.
  std::string line = "cd '" + cwd.string() + "' && " + command;
  int status = std::system(line.c_str());
  ASSERT_EQ(status, 0) << "fixture command failed: " << command;
}

pid_t ended_process_id() {
  pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace tolvane::testing

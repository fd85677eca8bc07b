/*
 * Makes Git hang in a repository by including a FIFO from its configuration, and later lets Git go
 * on.
 */
#include "tests/support/hanging_git_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tolvane::testing {

HangingFolder::HangingFolder() {
  EXPECT_EQ(::mkfifo((repo_ / ".git/hang").c_str(), 0600), 0);
  write_file(repo_ / ".git/config", read_file(repo_ / ".git/config") + "[include]\n\tpath = hang\n");
}

void HangingFolder::release() {
  if (released_) return;
  released_ = true;
  // Readers already blocked keep the renamed FIFO, while any Git started later reads the empty
  // file.
  std::filesystem::rename(repo_ / ".git/hang", repo_ / ".git/hang.fifo");
  write_file(repo_ / ".git/hang", "");
}

void HangingFolder::wake_readers() const {
  // O_NONBLOCK makes the open fail at once when no reader is waiting, leaving nobody to wake.
  int fd = ::open((repo_ / ".git/hang.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

}  // namespace tolvane::testing

// The single-instance lock on "tolvane.lock".
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/result.h"

namespace tolvane::data {

inline constexpr std::string_view kAlreadyRunning =
    "Tolvane is already running. Close the other instance before reopening.";

// Holds the lock while it lives: an open descriptor with an exclusive flock on it,
// opened close-on-exec so that neither a child nor a restarted process inherits it.
class DataLock {
 public:
  explicit DataLock(int fd) : fd_(fd) {}
  DataLock(DataLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DataLock& operator=(DataLock&&) = delete;
  ~DataLock();
  int fd() const { return fd_; }
  // Leaves the descriptor open for the rest of the process: the kernel drops the lock only
  // when the process has ended, exit handlers included.
  void keep_until_exit() { fd_ = -1; }

 private:
  int fd_;
};

// Creates the folder (0700: it holds the user's records), opens or creates "tolvane.lock"
// (0600; an existing one is narrowed to that once locked) and takes the lock;
// kAlreadyRunning when another process holds it.
Result<DataLock> lock_data(const std::filesystem::path& config_dir);

}  // namespace tolvane::data

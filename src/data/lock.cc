#include "data/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace tolvane::data {

DataLock::~DataLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<DataLock> lock_data(const std::filesystem::path& config_dir) {
  TOLVANE_TRY(platform::make_private_folder(config_dir));
  int fd = ::open((config_dir / "tolvane.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(platform::system_error_text(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return fail(std::string(kAlreadyRunning));
  }
  // Owner-only, as everything in the folder; one an earlier version made readable by all is
  // narrowed, once the lock shows that no other instance uses it.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::fchmod(fd, 0600);
  return DataLock(fd);
}

}  // namespace tolvane::data

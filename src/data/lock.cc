#include "data/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace tolvane::data {

DataLock::~DataLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<DataLock> lock_data(const std::filesystem::path& config_dir) {
  TOLVANE_TRY(platform::make_private_folder(config_dir));
  int fd = ::open((config_dir / "tolvane.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(platform::system_error_text(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return fail(std::string(kAlreadyRunning));
  }
  return DataLock(fd);
}

}  // namespace tolvane::data

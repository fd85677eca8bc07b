// A repository whose Git hangs: its configuration includes a FIFO that nobody writes, so
// every Git started there waits to read it, as on a stalled mount.
#pragma once

#include <filesystem>

#include "tests/support/git_repo.h"

namespace tolvane::testing {

class HangingFolder {
 public:
  HangingFolder();
  const std::filesystem::path& path() const { return repo_.path(); }
  // Puts an empty file in the FIFO's place and lets every Git still waiting on it go on.
  void release();
  // Opens the FIFO for writing once, so that readers blocked on it see its end.
  void wake_readers() const;

 private:
  GitRepo repo_;
  bool released_ = false;
};

}  // namespace tolvane::testing

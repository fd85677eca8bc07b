// Git repositories made by a test: `git init` in a fresh temporary folder outside any work
// tree, with the machine's Git configuration shut out and fixed identities and dates, so
// that commit hashes are the same on every run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace tolvane::testing {

// The date every fixture commit gets unless the test gives another.
inline constexpr char kFixtureDate[] = "2024-01-02T03:04:05+00:00";

// Sets, for this process and so for every `git` it starts: GIT_CONFIG_GLOBAL=/dev/null,
// GIT_CONFIG_NOSYSTEM=1 and a fixed author and committer. Called by GitRepo; idempotent.
void isolate_git();

class GitRepo {
 public:
  GitRepo();  // an empty repository on branch "main"
  const std::filesystem::path& path() const { return dir_.path(); }
  std::string text() const { return dir_.path().string(); }
  std::filesystem::path operator/(std::string_view name) const { return dir_ / name; }

  // Writes a file below the work tree (folders created).
  void write(std::string_view relative, std::string_view bytes) const;
  // Runs `git <arguments>` in the work tree through the shell; fails the test on error.
  void git(const std::string& arguments) const;
  // Stages everything and commits with `message`, author and committer dated `date`.
  void commit_all(const std::string& message, const std::string& date = kFixtureDate) const;

 private:
  TempDir dir_;
};

// Sets the modification time of `path` (the entry itself, links not followed).
void set_mtime(const std::filesystem::path& path, long long seconds, long nanoseconds = 0);

}  // namespace tolvane::testing

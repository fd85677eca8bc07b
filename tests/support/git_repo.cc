/*
 * Makes throw-away Git repositories whose commit hashes repeat from run to run, by pinning
 * configuration, identities and dates through process environment variables, and sets file times
 * for tests.
 */
#include "tests/support/git_repo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace tolvane::testing {

// With overwrite set to 1, each call leaves the same values. The change is process-wide, so it
// reaches every later child process.
void isolate_git() {
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_AUTHOR_NAME", "Fixture Author", 1);
  ::setenv("GIT_AUTHOR_EMAIL", "author@example.invalid", 1);
  ::setenv("GIT_COMMITTER_NAME", "Fixture Committer", 1);
  ::setenv("GIT_COMMITTER_EMAIL", "committer@example.invalid", 1);
  ::setenv("GIT_AUTHOR_DATE", kFixtureDate, 1);
  ::setenv("GIT_COMMITTER_DATE", kFixtureDate, 1);
}

GitRepo::GitRepo() {
  isolate_git();
  git("init -q -b main");
}

void GitRepo::write(std::string_view relative, std::string_view bytes) const {
  write_file(dir_ / relative, bytes);
}

void GitRepo::git(const std::string& arguments) const { shell(dir_.path(), "git " + arguments); }

void GitRepo::commit_all(const std::string& message, const std::string& date) const {
  git("add -A");
  // The date prefix overrides isolate_git's dates for this one command. --allow-empty lets a
  // commit be made with nothing staged. The message is single-quoted, so it must hold no single
  // quote.
  shell(dir_.path(), "GIT_AUTHOR_DATE='" + date + "' GIT_COMMITTER_DATE='" + date +
                         "' git commit -q --allow-empty -m '" + message + "'");
}

// Access and modification times get the same value; AT_SYMLINK_NOFOLLOW changes a link's own
// times, not its target's.
void set_mtime(const std::filesystem::path& path, long long seconds, long nanoseconds) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = nanoseconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace tolvane::testing

#include "git/remote.h"

#include <gtest/gtest.h>

#include "tests/support/git_repo.h"

namespace tolvane::git {
namespace {

// No test sees the machine's own Git configuration, whatever Git it runs.
const bool kGitIsolated = (testing::isolate_git(), true);

using testing::GitRepo;

TEST(WithoutCredentials, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://github.com/owner/repo.git", "https://github.com/owner/repo.git"},
      {"https://user:ghp_secret@github.com/owner/repo.git", "https://github.com/owner/repo.git"},
      {"https://x-access-token:abc@github.com/o/r", "https://github.com/o/r"},
      {"https://token@example.com:8443/o/r", "https://example.com:8443/o/r"},
      {"https://us%40er:p@ss@host/o/r", "https://host/o/r"},
      {"ssh://git@github.com:22/owner/repo.git", "ssh://github.com:22/owner/repo.git"},
      {"https://host/path/with@sign", "https://host/path/with@sign"},
      {"https://host?x=a@b", "https://host?x=a@b"},
      {"git@github.com:owner/repo.git", "git@github.com:owner/repo.git"},
      {"alice@host.example:repo.git", "host.example:repo.git"},
      {"/srv/git/repo.git", "/srv/git/repo.git"},
      {"../relative/repo", "../relative/repo"},
      {"file:///srv/repo.git", "file:///srv/repo.git"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(without_credentials(url), expected) << url;
}

TEST(RemoteUrl, TheOriginWithoutItsCredentials) {
  GitRepo repo;
  EXPECT_EQ(remote_url(repo.text()), std::nullopt);  // no origin
  repo.git("remote add upstream https://example.com/up.git");
  EXPECT_EQ(remote_url(repo.text()), std::nullopt);  // only origin counts
  repo.git("remote add origin https://me:ghp_0123456789@example.com/me/project.git");
  EXPECT_EQ(remote_url(repo.text()), "https://example.com/me/project.git");

  testing::TempDir plain;
  EXPECT_EQ(remote_url(plain.path().string()), std::nullopt);  // not a repository
  EXPECT_EQ(remote_url((plain / "missing").string()), std::nullopt);
}

}  // namespace
}  // namespace tolvane::git

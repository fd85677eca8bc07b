// Folders whose repository Git reaches through a .git file, folder or link, beside the
// repository of another work tree. Only a repository whose storage lies in the folder's work
// tree (or that points back at the folder, as Git's linked work trees and submodules do) is
// the folder's own; every reader of a folder's Git state is checked against the same kinds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/git_repo.h"

namespace tolvane::testing {

// The subject of the other repository's only commit, and of a folder's own repository's.
inline constexpr char kOtherSubject[] = "the other project subject";
inline constexpr char kOwnSubject[] = "its own project subject";
// A file committed only in the other repository.
inline constexpr char kOtherFile[] = "secret-plans.ts";

struct GitFileFolder {
  const char* name;
  std::string make;  // shell commands run in an empty folder; OTHER names the other repository
  bool own;          // the folder's own repository (with one commit, kOwnSubject)
};
const std::vector<GitFileFolder>& git_file_folders();

// The other repository: one commit, a packed tag ("packed"), an "origin" remote, a linked
// work tree registered by Git, and a superproject that holds it as a submodule.
class OtherRepository {
 public:
  OtherRepository();
  const GitRepo& repo() const { return other_; }
  // Makes `kind` in the empty folder `folder`.
  void make(const GitFileFolder& kind, const std::filesystem::path& folder) const;
  // What Git itself made that points back at the other repository, its linked work tree and
  // the submodule's work tree, and a folder inside its work tree. Each shows kOtherSubject
  // as its newest commit.
  std::vector<std::filesystem::path> made_by_git() const;

 private:
  GitRepo other_;
  TempDir trees_;
  GitRepo super_;
};

}  // namespace tolvane::testing

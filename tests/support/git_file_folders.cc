#include "tests/support/git_file_folders.h"

namespace tolvane::testing {

const std::vector<GitFileFolder>& git_file_folders() {
  static const std::vector<GitFileFolder> kinds = {
      {"another work tree's .git folder", "printf 'gitdir: %s/.git\\n' \"$OTHER\" > .git", false},
      {"the same, relatively", "printf 'gitdir: ../%s/.git\\n' \"$(basename \"$OTHER\")\" > .git", false},
      {"a .git folder linked to another work tree's", "ln -s \"$OTHER/.git\" .git", false},
      {"another folder's linked work tree", "printf 'gitdir: %s/.git/worktrees/registered\\n' \"$OTHER\" > .git",
       false},
      {"a folder of its own that borrows the other's common folder",
       "mkdir admin && printf 'ref: refs/heads/main\\n' > admin/HEAD && printf '%s/.git\\n' \"$OTHER\" > admin/commondir && "
       "printf '%s/.git\\n' \"$PWD\" > admin/gitdir && printf 'gitdir: admin\\n' > .git",
       false},
      {"a repository folder of its own",
       "git init -q -b main _r && mv _r/.git repo && rmdir _r && printf 'gitdir: repo\\n' > .git && "
       "git commit -q --allow-empty -m \"" + std::string(kOwnSubject) + "\"",
       true},
  };
  return kinds;
}

OtherRepository::OtherRepository() {
  other_.write(kOtherFile, "export const plans = 1;\n");
  other_.commit_all(kOtherSubject);
  other_.git("remote add origin https://example.invalid/other.git");
  other_.git("worktree add -q '" + (trees_ / "registered").string() + "'");
  super_.write("t.txt", "t\n");
  super_.git("-c protocol.file.allow=always submodule -q add '" + other_.text() + "' sub");
  super_.commit_all("super");
}

void OtherRepository::make(const GitFileFolder& kind, const std::filesystem::path& folder) const {
  shell(folder, "OTHER='" + other_.text() + "'; " + kind.make);
}

std::vector<std::filesystem::path> OtherRepository::made_by_git() const {
  return {trees_ / "registered", super_ / "sub"};
}

}  // namespace tolvane::testing

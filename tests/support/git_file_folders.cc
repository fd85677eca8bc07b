/*
 * Lists the ways a folder can reach a Git repository through its .git entry: each is a shell
 * script to run in an empty folder, paired with whether the repository it yields is the folder's
 * own. OtherRepository builds the repository those scripts point at. A test makes an
 * OtherRepository, then calls make for each kind with an empty folder. The scripts find that
 * repository through the OTHER variable that make sets, and the relative ones through its base
 * name, so those reach it only when the folder sits in the same parent folder. made_by_git adds
 * the places where Git itself points back at the other repository.
 */
#include "tests/support/git_file_folders.h"

namespace tolvane::testing {

// The table is built on the first call and shared by every later one; its scripts hold no paths of
// their own, only OTHER, NAME and $PWD, which take their values when each script runs.
const std::vector<GitFileFolder>& git_file_folders() {
  // Shell helpers: a repository of the folder's own with one commit (kOwnSubject), one whose
  // main branch names the other's newest commit, and the other's name beside the folder.
  const std::string own = "own() { git init -q -b main && git commit -q --allow-empty -m \"" + std::string(kOwnSubject) +
                          "\"; }; borrow() { git init -q -b main && git -C \"$OTHER\" rev-parse HEAD > .git/refs/heads/main; }; "
                          "NAME=$(basename \"$OTHER\"); ";
  // Relative paths follow Git's own bases. A gitdir line counts from the folder, so ../NAME/.git
  // is the other's .git. A commondir counts from the .git folder, so ../../NAME/.git climbs past
  // .git and the folder. An alternates line counts from the objects folder, so it needs ../../../.
  // Entries marked false lead toward the other repository, while those marked true keep objects
  // and refs inside the folder, even when they are reached through a link or commondir.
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
      // A .git folder may lead elsewhere as well: through its common folder, a store that is
      // a link, or alternate object stores.
      {"a .git folder of only HEAD and a relative commondir",
       own + "mkdir .git && printf 'ref: refs/heads/main\\n' > .git/HEAD && printf '../../%s/.git\\n' \"$NAME\" > .git/commondir",
       false},
      {"a .git folder of only HEAD and an absolute commondir",
       own + "mkdir .git && printf 'ref: refs/heads/main\\n' > .git/HEAD && printf '%s/.git\\n' \"$OTHER\" > .git/commondir",
       false},
      {"a commondir through a link inside the folder",
       own + "ln -s \"$OTHER/.git\" .store && mkdir .git && printf 'ref: refs/heads/main\\n' > .git/HEAD && "
             "printf '../.store\\n' > .git/commondir",
       false},
      {"objects and refs linked to the other's",
       own + "git init -q -b main && rm -rf .git/objects .git/refs && ln -s \"$OTHER/.git/objects\" .git/objects && "
             "ln -s \"$OTHER/.git/refs\" .git/refs",
       false},
      {"objects linked to the other's, with a branch naming its commit",
       own + "borrow && rm -rf .git/objects && ln -s \"$OTHER/.git/objects\" .git/objects", false},
      {"objects linked through .. segments",
       own + "borrow && rm -rf .git/objects && ln -s \"$PWD/../$NAME/.git/../.git/objects\" .git/objects", false},
      {"refs linked to the other's", own + "git init -q -b main && rm -rf .git/refs && ln -s \"$OTHER/.git/refs\" .git/refs",
       false},
      {"a branch file and the fan-out folders linked to the other's",
       own + "git init -q -b main && ln -s \"$OTHER/.git/refs/heads/main\" .git/refs/heads/main && "
             "for d in \"$OTHER\"/.git/objects/??; do ln -s \"$d\" .git/objects/; done",
       false},
      {"packed refs linked to the other's",
       own + "git init -q -b main && rm -rf .git/objects && ln -s \"$OTHER/.git/objects\" .git/objects && "
             "ln -s \"$OTHER/.git/packed-refs\" .git/packed-refs && printf 'ref: refs/tags/packed\\n' > .git/HEAD",
       false},
      {"the index linked to the other's", own + "own && ln -sf \"$OTHER/.git/index\" .git/index", false},
      {"logs linked to the other's", own + "own && rm -rf .git/logs && ln -s \"$OTHER/.git/logs\" .git/logs", false},
      {"info linked to the other's", own + "own && rm -rf .git/info && ln -s \"$OTHER/.git/info\" .git/info", false},
      {"a shallow file linked to where the other has none", own + "own && ln -s \"$OTHER/.git/shallow\" .git/shallow",
       false},
      {"an absolute alternate",
       own + "borrow && printf '%s/.git/objects\\n' \"$OTHER\" > .git/objects/info/alternates", false},
      {"a relative alternate",
       own + "borrow && printf '../../../%s/.git/objects\\n' \"$NAME\" > .git/objects/info/alternates", false},
      {"several alternates with a comment, the other's last",
       own + "borrow && mkdir spare && printf '# borrowed\\n\\n%s/spare\\n%s/.git/objects\\n' \"$PWD\" \"$OTHER\" > "
             ".git/objects/info/alternates",
       false},
      {"a quoted alternate",
       own + "borrow && printf '\"%s/.git/objects\"\\n' \"$OTHER\" > .git/objects/info/alternates", false},
      {"an alternate inside the folder whose own alternate is the other's",
       own + "borrow && mkdir -p spare/info && printf '%s/.git/objects\\n' \"$OTHER\" > spare/info/alternates && "
             "printf '%s/spare\\n' \"$PWD\" > .git/objects/info/alternates",
       false},
      {"a repository folder of its own whose objects are the other's",
       own + "git init -q -b main _r && mv _r/.git repo && rmdir _r && printf 'gitdir: repo\\n' > .git && "
             "git -C \"$OTHER\" rev-parse HEAD > repo/refs/heads/main && rm -rf repo/objects && "
             "ln -s \"$OTHER/.git/objects\" repo/objects",
       false},
      // Storage that stays in the work tree, however it is reached.
      {"a plain repository", own + "own", true},
      {"a plain repository whose objects are a link inside the work tree",
       own + "own && mv .git/objects store && ln -s ../store .git/objects", true},
      {"a .git folder whose commondir is a repository inside the work tree",
       own + "mkdir inner && (cd inner && own) && mkdir .git && printf 'ref: refs/heads/main\\n' > .git/HEAD && "
             "printf '../inner/.git\\n' > .git/commondir",
       true},
      {"alternates inside the work tree, with a comment",
       own + "own && mkdir spare && printf '# spare\\n%s/spare\\n' \"$PWD\" > .git/objects/info/alternates", true},
  };
  return kinds;
}

// The steps run in order. The commit comes first, because the packed tag, the linked work tree and
// the submodule clone all need a commit in the other repository.
OtherRepository::OtherRepository() {
  other_.write(kOtherFile, "export const plans = 1;\n");
  other_.write("lib/index.ts", "export {};\n");
  other_.commit_all(kOtherSubject);
  // A packed ref beside the loose ones.
  other_.git("tag packed && git pack-refs");
  // `git remote add` only writes the URL into the configuration; it does not fetch.
  other_.git("remote add origin https://example.invalid/other.git");
  // The work tree is named "registered", the name that the "another folder's linked work tree"
  // kind writes into its gitdir path. It lives in the separate folder trees_.
  other_.git("worktree add -q '" + (trees_ / "registered").string() + "'");
  super_.write("t.txt", "t\n");
  // Recent Git refuses local-path submodule clones unless protocol.file.allow is "always" for that
  // command.
  super_.git("-c protocol.file.allow=always submodule -q add '" + other_.text() + "' sub");
  super_.commit_all("super");
}

void OtherRepository::make(const GitFileFolder& kind, const std::filesystem::path& folder) const {
  // The other repository's path is single-quoted into OTHER, so it must hold no single quote. The
  // script runs in `folder`, which the kinds' $PWD relies on.
  shell(folder, "OTHER='" + other_.text() + "'; " + kind.make);
}

std::vector<std::filesystem::path> OtherRepository::made_by_git() const {
  // `lib` is the work-tree folder made when the constructor wrote lib/index.ts.
  return {trees_ / "registered", super_ / "sub", other_ / "lib"};
}

}  // namespace tolvane::testing

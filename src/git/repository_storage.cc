#include "git/repository_storage.h"

#include <sys/stat.h>

#include "git/runner.h"
#include "git/text.h"
#include "platform/files.h"
#include "platform/tree_walk.h"

namespace tolvane::git {

namespace {

namespace fs = std::filesystem;

// Deep enough for any ref name Git makes (refs/heads/a/b/c/...).
constexpr int kRefsWalkDepth = 64;

bool resolves_inside(const fs::path& path, const fs::path& root) {
  auto real = resolved_path(path);
  return real && platform::lies_inside(*real, root);
}

// Every symbolic link the walk of `folder` meets must resolve inside `root`. `enter` says
// which folders the walk goes into (the rest are reported but not entered).
template <class Enter>
bool links_stay_inside(const fs::path& folder, const fs::path& root, int depth, Enter enter) {
  auto real = resolved_path(folder);
  if (!real) return false;
  if (!platform::entry_exists(*real)) return true;  // nothing stored there yet
  bool inside = true;
  auto visit = [&](const platform::TreeEntry& entry) {
    if (entry.kind == platform::TreeEntryKind::link && !resolves_inside(*real / std::string(entry.path), root)) {
      inside = false;
      return platform::TreeStep::stop;
    }
    if (entry.kind == platform::TreeEntryKind::directory && !enter(entry)) return platform::TreeStep::prune;
    return platform::TreeStep::go_on;
  };
  // A folder that cannot be read cannot be vouched for.
  auto unreadable = [&](std::string_view) { inside = false; };
  struct stat st {};
  if (::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;  // a file: resolved above
  if (!platform::walk_folder_tree(*real, depth, visit, unreadable)) return false;
  return inside;
}

// The alternate object stores Git uses, as `count-objects -v` lists them ("alternate: PATH").
Result<bool> alternates_lie_inside(const std::string& folder, const fs::path& root) {
  auto counted = run_git(folder, {"count-objects", "-v"});
  if (!counted) return std::move(counted).take_error();
  if (!counted->success() || counted->out_truncated) return false;
  for (std::string_view line : split_lines(counted->out)) {
    constexpr std::string_view kAlternate = "alternate: ";
    if (!line.starts_with(kAlternate)) continue;
    auto path = c_unquoted(line.substr(kAlternate.size()));
    if (!path || path->empty() || (*path)[0] != '/' || !resolves_inside(*path, root)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> storage_question() {
  std::vector<std::string> args = {"--path-format=absolute", "--git-dir", "--git-common-dir"};
  for (std::string_view store : STORAGE_PATHS) {
    args.emplace_back("--git-path");
    args.emplace_back(store);
  }
  return args;
}

std::optional<RepositoryStorage> parse_storage(const std::vector<std::string_view>& lines) {
  if (lines.size() != 2 + STORAGE_PATHS.size()) return std::nullopt;
  for (std::string_view line : lines) {
    if (!line.starts_with('/')) return std::nullopt;
  }
  RepositoryStorage storage;
  storage.git_dir = std::string(lines[0]);
  storage.common_dir = std::string(lines[1]);
  for (std::size_t i = 2; i < lines.size(); ++i) storage.stores.emplace_back(std::string(lines[i]));
  return storage;
}

std::optional<fs::path> resolved_path(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (!ec) return real;
  if (ec != std::errc::no_such_file_or_directory || platform::entry_exists(path)) return std::nullopt;
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == ".." || path.parent_path() == path) return std::nullopt;
  auto parent = resolved_path(path.parent_path());
  if (!parent) return std::nullopt;
  return *parent / name;
}

Result<bool> storage_lies_inside(const std::string& folder, const RepositoryStorage& storage, const fs::path& root) {
  if (!resolves_inside(storage.git_dir, root) || !resolves_inside(storage.common_dir, root)) return false;
  for (const fs::path& store : storage.stores) {
    if (!resolves_inside(store, root)) return false;
  }
  auto every_folder = [](const platform::TreeEntry&) { return true; };
  const fs::path& objects = storage.stores[0];
  const fs::path& alternates = storage.stores[1];
  const fs::path& refs = storage.stores[2];
  // A link deeper down leads as far: a ref file, a pack or a fan-out folder of another's.
  if (!links_stay_inside(refs, root, kRefsWalkDepth, every_folder)) return false;
  // A linked work tree keeps refs of its own (bisect, worktree) in its own folder.
  if (storage.git_dir != storage.common_dir &&
      !links_stay_inside(storage.git_dir / "refs", root, kRefsWalkDepth, every_folder)) {
    return false;
  }
  auto pack_and_info = [](const platform::TreeEntry& entry) { return entry.name == "pack" || entry.name == "info"; };
  if (!links_stay_inside(objects, root, 2, pack_and_info)) return false;

  // Git reads the alternates file its own way (comments, quoting, relative paths, the
  // alternates of each alternate): where there is one, Git is asked which stores it adds.
  auto real_alternates = resolved_path(alternates);
  struct stat st {};
  if (!real_alternates || ::stat(real_alternates->c_str(), &st) != 0) return true;
  if (S_ISREG(st.st_mode) && st.st_size == 0) return true;
  return alternates_lie_inside(folder, root);
}

std::optional<std::string> c_unquoted(std::string_view text) {
  if (!text.starts_with('"')) return std::string(text);
  if (text.size() < 2 || !text.ends_with('"')) return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    c = text[i];
    switch (c) {
      case '"': case '\\': out += c; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      default: {
        if (c < '0' || c > '3' || i + 2 >= text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t k = 0; k < 3; ++k) {
          char d = text[i + k];
          if (d < '0' || d > '7') return std::nullopt;
          value = value * 8 + (d - '0');
        }
        out += static_cast<char>(value);
        i += 2;
      }
    }
  }
  return out;
}

}  // namespace tolvane::git

#include "git/repository_config.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "git/text.h"
#include "platform/files.h"

namespace tolvane::git {

namespace {

namespace fs = std::filesystem;

// Git's own character classes (ASCII only, whatever the locale).
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_keychar(int c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '-'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Characters as Git's reader hands them out: CR LF as LF, and the end of the text as a
// final LF with `eof` set (and again on every later call).
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  int next() {
    if (pos_ >= text_.size()) {
      eof_ = true;
      return '\n';
    }
    auto c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') {
      ++pos_;
      return '\n';
    }
    return c;
  }
  bool eof() const { return eof_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool eof_ = false;
};

// `[section "subsection"]` after the section name and one blank; adds ".subsection".
bool extended_section(Reader& in, std::string& var, int c) {
  do {
    if (c == '\n') return false;
    c = in.next();
  } while (is_space(c));
  if (c != '"') return false;
  var += '.';
  while (true) {
    c = in.next();
    if (c == '\n') return false;
    if (c == '"') break;
    if (c == '\\') {
      c = in.next();
      if (c == '\n') return false;
    }
    var += static_cast<char>(c);
  }
  return in.next() == ']';
}

// A section header after its "[": the lower-cased name (dots allowed, as in the old
// `[section.subsection]` form), then an optional quoted subsection.
bool section_header(Reader& in, std::string& var) {
  while (true) {
    int c = in.next();
    if (in.eof()) return false;
    if (c == ']') return true;
    if (is_space(c)) return extended_section(in, var, c);
    if (!is_keychar(c) && c != '.') return false;
    var += lower(c);
  }
}

// A value after its "=": blanks folded, quotes and escapes resolved, a backslash before the
// line end continuing the value, a comment outside quotes ending it.
std::optional<std::string> value_text(Reader& in) {
  std::string value;
  bool quote = false;
  bool comment = false;
  std::size_t spaces = 0;
  while (true) {
    int c = in.next();
    if (c == '\n') {
      if (quote) return std::nullopt;
      return value;
    }
    if (comment) continue;
    if (is_space(c) && !quote) {
      if (!value.empty()) ++spaces;
      continue;
    }
    if (!quote && (c == ';' || c == '#')) {
      comment = true;
      continue;
    }
    value.append(spaces, ' ');
    spaces = 0;
    if (c == '\\') {
      c = in.next();
      switch (c) {
        case '\n':
          continue;
        case 't':
          c = '\t';
          break;
        case 'b':
          c = '\b';
          break;
        case 'n':
          c = '\n';
          break;
        case '\\':
        case '"':
          break;
        default:
          return std::nullopt;
      }
      value += static_cast<char>(c);
      continue;
    }
    if (c == '"') {
      quote = !quote;
      continue;
    }
    value += static_cast<char>(c);
  }
}

// The rest of a key (its first letter is already in `name`) and its value, if any.
bool setting(Reader& in, std::string name, std::vector<ConfigEntry>& out) {
  int c;
  while (true) {
    c = in.next();
    if (in.eof() || !is_keychar(c)) break;
    name += lower(c);
  }
  while (c == ' ' || c == '\t') c = in.next();
  std::optional<std::string> value;
  if (c != '\n') {
    if (c != '=') return false;
    value = value_text(in);
    if (!value) return false;
  }
  out.push_back({std::move(name), std::move(value)});
  return true;
}

std::optional<std::string> home_of(std::string_view user) {
  if (user.empty()) {
    if (const char* home = std::getenv("HOME")) return std::string(home);
  }
  const std::string name(user);
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  int rc = name.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                        : ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
  return std::string(found->pw_dir);
}

// An include's path as Git resolves it: "~/" and "~user/" from the home folder, a relative
// path from the folder of the file that holds the include.
std::optional<fs::path> include_target(const std::string& value, const fs::path& including_file) {
  if (value.empty()) return std::nullopt;
  if (value.front() == '~') {
    std::size_t slash = value.find('/');
    auto home = home_of(std::string_view(value).substr(1, slash == std::string::npos ? std::string::npos : slash - 1));
    if (!home) return std::nullopt;
    return slash == std::string::npos ? fs::path(*home) : fs::path(*home) / value.substr(slash + 1);
  }
  fs::path path(value);
  if (path.is_absolute()) return path;
  return including_file.parent_path() / path;
}

bool is_include(std::string_view key) {
  return key == "include.path" ||
         (key.starts_with("includeif.") && key.ends_with(".path") && key.size() > std::string_view("includeif..path").size());
}

// The first line of a small file, trimmed; nothing when it cannot be read.
std::optional<std::string> first_line(const fs::path& path) {
  auto file = platform::read_file_head(path, 4096);
  if (!file) return std::nullopt;
  std::string_view text = file->bytes;
  text = text.substr(0, text.find('\n'));
  return std::string(trim(text));
}

bool folder_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool entry_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// What Git takes for a repository's folder: HEAD, with objects and refs folders or a
// pointer to a common folder that holds them.
bool looks_like_git_dir(const fs::path& dir) {
  if (!entry_at(dir / "HEAD")) return false;
  return (folder_exists(dir / "objects") && folder_exists(dir / "refs")) || entry_at(dir / "commondir");
}

class FilterNames {
 public:
  // Reads one configuration file and what it includes. False when a bound was passed.
  bool read(const fs::path& file, int depth) {
    if (depth > CONFIG_INCLUDE_DEPTH) return true;  // Git refuses the whole chain here
    if (!seen_.insert(file.lexically_normal().native()).second) return true;
    if (seen_.size() > CONFIG_FILE_LIMIT) return false;
    auto bytes = platform::read_file_head(file, CONFIG_FILE_BYTES);
    if (!bytes) return true;  // missing or unreadable: Git does not use it either
    if (bytes->truncated) return false;
    for (ConfigEntry& entry : parse_config(bytes->bytes)) {
      std::string_view key = entry.key;
      if (key.starts_with("filter.")) {
        std::size_t last = key.rfind('.');
        if (last > 7) names_.emplace(key.substr(7, last - 7));
        if (names_.size() > CONFIG_FILTER_LIMIT) return false;
      } else if (is_include(key) && entry.value) {
        if (auto target = include_target(*entry.value, file)) {
          if (!read(*target, depth + 1)) return false;
        }
      }
    }
    return true;
  }

  // The configuration of the repository folder `git_dir`, and of its common folder.
  bool read_repository(const fs::path& git_dir) {
    if (!read(git_dir / "config", 0) || !read(git_dir / "config.worktree", 0)) return false;
    if (auto common = first_line(git_dir / "commondir"); common && !common->empty()) {
      fs::path common_dir = fs::path(*common).is_absolute() ? fs::path(*common) : git_dir / *common;
      if (!read(common_dir / "config", 0)) return false;
    }
    return true;
  }

  std::vector<std::string> names() const { return {names_.begin(), names_.end()}; }

 private:
  std::set<std::string> seen_;
  std::set<std::string> names_;
};

}  // namespace

std::vector<ConfigEntry> parse_config(std::string_view text) {
  std::vector<ConfigEntry> entries;
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (!text.empty() && static_cast<unsigned char>(text.front()) == 0xEF) {
    if (!text.starts_with(kBom)) return entries;  // a partial byte-order mark: Git refuses the file
    text.remove_prefix(kBom.size());
  }
  Reader in(text);
  std::string section;
  bool comment = false;
  while (true) {
    int c = in.next();
    if (c == '\n') {
      if (in.eof()) return entries;
      comment = false;
      continue;
    }
    if (comment || is_space(c)) continue;
    if (c == '#' || c == ';') {
      comment = true;
      continue;
    }
    if (c == '[') {
      section.clear();
      if (!section_header(in, section) || section.empty()) return entries;
      section += '.';
      continue;
    }
    if (!is_alpha(c)) return entries;
    if (!setting(in, section + lower(c), entries)) return entries;
  }
}

Result<std::vector<std::string>> repository_filter_names(const fs::path& folder) {
  std::error_code ec;
  fs::path start = fs::canonical(folder, ec);
  if (ec) return std::vector<std::string>{};  // Git cannot start there either
  FilterNames names;
  for (fs::path dir = start;; dir = dir.parent_path()) {
    const fs::path dot_git = dir / ".git";
    if (folder_exists(dot_git)) {
      if (!names.read_repository(dot_git)) return fail(CONFIG_UNCHECKED);
    } else if (auto line = first_line(dot_git); line && line->starts_with("gitdir:")) {
      fs::path target(std::string(trim(std::string_view(*line).substr(7))));
      if (!target.is_absolute()) target = dir / target;
      if (!names.read_repository(target)) return fail(CONFIG_UNCHECKED);
    }
    // A folder that is itself a repository's folder (a bare repository, or .git itself).
    if (looks_like_git_dir(dir) && !names.read_repository(dir)) return fail(CONFIG_UNCHECKED);
    if (dir == dir.root_path() || dir.parent_path() == dir) break;
  }
  return names.names();
}

}  // namespace tolvane::git

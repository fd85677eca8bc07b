// File counts by extension and the TODO-style comments of a project folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::scanner {

// One TODO, FIXME, HACK or XXX comment found in a source or text file.
struct TodoComment {
  std::string file;      // relative to the project folder, components joined by "/"
  std::uint32_t line;    // counting from 1
  std::string kind;      // the keyword in upper case
  std::string text;      // what follows it on the line, trimmed, at most 240 characters + "…"
};

struct FileCounts {
  std::map<std::string, std::uint32_t> by_extension;  // extension key -> regular files
  std::uint32_t total_files = 0;
  std::vector<TodoComment> todos;  // at most 50, in the order a walk meets them
};

inline constexpr std::size_t TODO_FILE_LIMIT = 262'144;
inline constexpr std::size_t TODO_LIMIT = 50;
inline constexpr std::size_t TODO_TEXT_LIMIT = 240;

// The extension keys whose files are searched for comments.
inline constexpr std::string_view TODO_EXTENSIONS[] = {
    "rs",   "ts",   "tsx",  "js",   "jsx",    "mjs",   "cjs",  "py",  "rb",   "go",  "java",
    "kt",   "kts",  "swift", "m",   "mm",     "c",     "h",    "cc",  "cpp",  "hpp", "cs",
    "php",  "vue",  "svelte", "astro", "css", "scss",  "sass", "html", "md",  "sh",  "bash",
    "zsh",  "yaml", "yml",  "toml", "json",   "sql",   "lua",  "dart", "ex",  "exs"};

inline constexpr const char* TODO_PATTERN = R"((?i)\b(TODO|FIXME|HACK|XXX)\b[: ]?\s*(.*))";

// True for names of folders the scan leaves alone: hidden ones (a leading "." other than
// "." and "..") and the dependency and build folders by their exact names.
bool is_skipped_dir_name(std::string_view name);

// The count key of a file name: the part after its last ".", lossy UTF-8 with ASCII
// letters lower-cased; "(none)" when there is no extension (".env", "Makefile").
std::string extension_key(std::string_view file_name);

// Up to `limit` comments of one line-oriented text (already valid UTF-8), in line order.
void find_todos(std::string_view text, std::string_view file, std::size_t limit,
                std::vector<TodoComment>& out);

// Walks the whole folder (no depth limit, links never followed, skipped folders not
// entered) and counts every regular file; searches files of TODO_EXTENSIONS up to
// TODO_FILE_LIMIT bytes that are valid UTF-8. Never fails: problems are skipped. The
// result is that of a one-threaded walk in the order the system lists folders.
FileCounts count_files_and_grep_todos(int root_fd, unsigned threads,
                                      const std::atomic<bool>* cancel = nullptr);

}  // namespace tolvane::scanner

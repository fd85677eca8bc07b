// The README, `.projectbase.md` and manifest files of a project folder, each read up to
// its kind's limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::scanner {

struct PackageFile {
  std::string name;      // the name it was looked for under (may hold a "/")
  std::string content;   // the first bytes up to the limit, lossy UTF-8
  bool truncated = false;
};

inline constexpr std::string_view README_NAMES[] = {"README.md", "Readme.md",  "readme.md", "README.MD",
                                                    "README",    "README.txt", "README.rst"};

inline constexpr std::string_view MANIFEST_NAMES[] = {
    "package.json",     "Cargo.toml",     "pyproject.toml",  "requirements.txt",
    "Pipfile",          "Gemfile",        "go.mod",          "Podfile",
    "Package.swift",    "pubspec.yaml",   "deno.json",       "deno.jsonc",
    "bun.lockb",        "tsconfig.json",  "next.config.js",  "next.config.ts",
    "vite.config.ts",   "vite.config.js", "tauri.conf.json", "src-tauri/tauri.conf.json",
    "Dockerfile",       "docker-compose.yml", "Makefile",    "build.gradle",
    "build.gradle.kts", "AndroidManifest.xml"};

// Besides these, the other languages' build files (inspect/build_files.h) are manifests.
// Project and solution files are named after their project, so they are found by their
// extension among the folder's own files: at most this many, by name.
inline constexpr std::size_t MANIFEST_EXTENSION_LIMIT = 4;

inline constexpr std::string_view PROJECTBASE_NAME = ".projectbase.md";
inline constexpr std::size_t README_LIMIT = 8'192;
inline constexpr std::size_t PROJECTBASE_LIMIT = 8'192;
inline constexpr std::size_t MANIFEST_LIMIT = 4'096;

// `name` inside the open folder `dir_fd`: its first `limit` bytes, or nothing when it is
// missing, unreadable or not a regular file. Symbolic links are followed only to files that
// lie inside the folder; a file reached outside it is not read.
std::optional<PackageFile> read_truncated(int dir_fd, std::string_view name, std::size_t limit);

// The first of README_NAMES that can be read, or nothing.
std::optional<PackageFile> read_readme(int dir_fd);
// The folder's `.projectbase.md` (a symbolic link is followed within the folder), or nothing.
std::optional<PackageFile> read_projectbase_summary(int dir_fd);
// Every manifest that can be read, in MANIFEST_NAMES order, then BUILD_FILE_NAMES order,
// then those found by extension.
std::vector<PackageFile> read_manifests(int dir_fd);

}  // namespace tolvane::scanner

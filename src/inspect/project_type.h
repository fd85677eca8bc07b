// The project type proposed for a folder about to be added: "code" or "content".
#pragma once

#include <string>
#include <string_view>

#include "inspect/build_files.h"

namespace tolvane::inspect {

// Non-folder names (exact, letter case significant) that make a folder a code project.
inline constexpr std::string_view CODE_MARKER_FILES[] = {
    "package.json",  "Cargo.toml",     "pyproject.toml", "requirements.txt", "Pipfile",       "Gemfile",
    "go.mod",        "Podfile",        "Podfile.lock",   "Package.swift",    "pubspec.yaml",  "deno.json",
    "deno.jsonc",    "tsconfig.json",  "next.config.js", "next.config.ts",   "vite.config.ts", "tauri.conf.json",
    "Dockerfile",    "Makefile",       "build.gradle",   "build.gradle.kts"};
// The other languages' build files (build_files.h) are code markers too.

// Extensions (ASCII lower-cased) of prose files.
inline constexpr std::string_view CONTENT_EXTENSIONS[] = {"md", "mdx", "txt", "rst"};

// True for folder names ending in ".xcodeproj" or ".xcworkspace".
bool dir_is_code_indicator(std::string_view name);

// "content" when every visible top-level entry that is not a folder is a prose file and
// no code marker or code folder is present; "code" otherwise, including for a path that
// is no readable folder. Reads one listing, opens no file.
std::string detect_project_type(const std::string& path);

}  // namespace tolvane::inspect

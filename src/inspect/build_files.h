// The build files of C, C++ and the other common languages, beyond the JavaScript, Rust,
// Python, Go and Apple ones that type detection and the project scan name themselves. They
// make a folder a code project and are read as its manifests.
#pragma once

#include <string_view>

namespace tolvane::inspect {

// Exact names, letter case significant. Some end in a prose extension (CMakeLists.txt)
// and would otherwise make a code folder look like content.
inline constexpr std::string_view BUILD_FILE_NAMES[] = {
    "CMakeLists.txt", "meson.build",  "configure.ac",  "Makefile.am",  "GNUmakefile",   "pom.xml",
    "build.xml",      "build.sbt",    "composer.json", "setup.py",     "setup.cfg",     "mix.exs",
    "rebar.config",   "build.zig",    "stack.yaml",    "dune-project", "Project.toml",  "BUILD.bazel",
    "MODULE.bazel",   "WORKSPACE",    "conanfile.txt", "conanfile.py", "vcpkg.json"};

// Extensions (ASCII lower-cased) of project and solution files named after their project.
inline constexpr std::string_view BUILD_FILE_EXTENSIONS[] = {"csproj", "fsproj", "vbproj",  "vcxproj",
                                                             "sln",    "cabal",  "gemspec", "nimble"};

}  // namespace tolvane::inspect

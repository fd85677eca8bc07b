// Finding a picture that can stand for a project: every image file of the folder tree
// scored by name, type, folders and depth, and icons inlined in HTML link tags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "icon/data_url.h"
#include "platform/walk.h"

namespace tolvane::icon {

struct IconScanReport {
  std::optional<ProjectIcon> icon;
  std::uint32_t images_considered = 0;
  std::uint32_t candidates = 0;
  std::uint32_t oversized = 0;
  std::uint32_t inline_html_candidates = 0;
  std::vector<std::string> considered_extensions;  // distinct, lower-cased, ascending
};

inline constexpr std::uint32_t ICON_WALK_DEPTH = 8;
inline constexpr std::size_t HTML_SIZE_LIMIT = 262'144;
inline constexpr std::size_t INLINE_URL_LIMIT = 4'194'304;
inline constexpr int INLINE_ICON_SCORE = 60;

// Folder names never entered (besides every other name that starts with ".").
inline constexpr std::string_view ICON_SKIP_DIRS[] = {
    "node_modules", ".git",   ".svn",  "target", "dist",        "build",  ".next",       ".nuxt",     ".turbo",
    ".cache",       ".parcel-cache", ".vite", ".vercel", ".idea", ".vscode", "out",       "Pods",      "DerivedData",
    "vendor",       "venv",   ".venv", "__pycache__", ".gradle", ".dart_tool", "tmp",     ".tmp",      "coverage"};

// Image names (lower-cased) that are counted but never scored.
inline constexpr std::string_view ICON_TEMPLATE_FILES[] = {"next.svg",  "file.svg",  "vite.svg",   "globe.svg",
                                                           "react.svg", "tauri.svg", "vercel.svg", "window.svg"};

// The score of a lower-cased file stem by the name rules, or nothing when no rule matches.
std::optional<int> name_score(std::string_view stem);

// The score bonus of an image type by its lower-cased extension.
int type_bonus(std::string_view extension);

// The boost of the folders holding a file: `dir` is its folder in the walk, `root_name`
// the lower-cased name of the walk's root (used for files lying directly in it).
int parent_folder_boost(const platform::WalkNode& dir, std::string_view root_name);

// Walks `root` (links followed for the root only) and returns the best icon with the counts.
IconScanReport scan_for_icon(const std::string& root);

nlohmann::ordered_json to_json(const std::optional<ProjectIcon>& icon);
nlohmann::ordered_json to_json(const IconScanReport& report);

}  // namespace tolvane::icon

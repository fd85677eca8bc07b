// The project scan: one bounded record describing a project folder for the AI prompts.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result.h"
#include "lib/runtime.h"
#include "scanner/folder_structure.h"
#include "scanner/git_log.h"
#include "scanner/package_files.h"
#include "scanner/todo_scan.h"

namespace tolvane::scanner {

struct ProjectScan {
  std::string path;  // exactly as passed
  std::optional<PackageFile> readme;
  std::optional<PackageFile> projectbase;
  std::vector<PackageFile> manifests;
  std::vector<FolderEntry> folder_structure;
  std::vector<GitCommit> recent_commits;
  std::vector<TodoComment> todos;
  std::map<std::string, std::uint32_t> file_counts;
  std::uint32_t total_files = 0;
  bool truncated = false;
};

nlohmann::ordered_json to_json(const ProjectScan& scan);

// Scans `path` (links followed): the metadata reads, then the count-and-TODO walk, each on
// the runtime's blocking pool, then the last 20 commits; the record is cut to the payload
// budget. Fails only when `path` is no folder or a task could not complete. When `cancel`
// becomes true the walk stops and git is killed.
Result<ProjectScan> scan_project(const std::string& path, Runtime& runtime,
                                 const std::atomic<bool>* cancel = nullptr);

}  // namespace tolvane::scanner

#include "scanner/project_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>

#include "platform/files.h"
#include "platform/walk.h"
#include "scanner/payload_cap.h"

namespace tolvane::scanner {

namespace {

nlohmann::ordered_json to_json(const std::optional<PackageFile>& file) {
  // A missing file becomes JSON null.
  if (!file) return nullptr;
  return {{"name", file->name}, {"content", file->content}, {"truncated", file->truncated}};
}

// The metadata task's results, moved out of its future together.
struct Metadata {
  std::optional<PackageFile> readme;
  std::optional<PackageFile> projectbase;
  std::vector<PackageFile> manifests;
  std::vector<FolderEntry> folder_structure;
};

// Waits for a blocking-pool task; a task that threw becomes `lead` + its description.
template <class T>
Result<T> wait_for(std::future<T> task, const char* lead) {
  try {
    return task.get();
  } catch (const std::exception& e) {
    return fail(std::string(lead) + e.what());
  } catch (...) {
    return fail(std::string(lead) + "the task ended without a result.");
  }
}

}  // namespace

nlohmann::ordered_json to_json(const ProjectScan& scan) {
  nlohmann::ordered_json manifests = nlohmann::ordered_json::array();
  // Wrapping each manifest in an optional reuses the file helper; a listed manifest is never null.
  for (const PackageFile& file : scan.manifests) manifests.push_back(to_json(std::optional<PackageFile>(file)));
  nlohmann::ordered_json folders = nlohmann::ordered_json::array();
  for (const FolderEntry& entry : scan.folder_structure) {
    // Only real folders are "dir"; a link to a folder is "file".
    folders.push_back({{"path", entry.path}, {"kind", entry.is_dir ? "dir" : "file"}, {"depth", entry.depth}});
  }
  nlohmann::ordered_json commits = nlohmann::ordered_json::array();
  for (const GitCommit& commit : scan.recent_commits) {
    commits.push_back({{"hash", commit.hash},
                       {"short_hash", commit.short_hash},
                       {"date", commit.date},
                       {"message", commit.message}});
  }
  nlohmann::ordered_json todos = nlohmann::ordered_json::array();
  for (const TodoComment& todo : scan.todos) {
    todos.push_back({{"file", todo.file}, {"line", todo.line}, {"kind", todo.kind}, {"text", todo.text}});
  }
  nlohmann::ordered_json counts = nlohmann::ordered_json::object();
  // file_counts is a std::map, so keys appear in sorted order.
  for (const auto& [key, count] : scan.file_counts) counts[key] = count;
  return {{"path", scan.path},
          {"readme", to_json(scan.readme)},
          {"projectbase", to_json(scan.projectbase)},
          {"manifests", std::move(manifests)},
          {"folder_structure", std::move(folders)},
          {"recent_commits", std::move(commits)},
          {"todos", std::move(todos)},
          {"file_counts", std::move(counts)},
          {"total_files", scan.total_files},
          {"truncated", scan.truncated}};
}

Result<ProjectScan> scan_project(const std::string& path, Runtime& runtime, const std::atomic<bool>* cancel) {
  const std::string not_a_folder = "Path does not exist or is not a directory: " + path;
  struct stat st {};
  // stat follows links, so a link to a folder is accepted and a dangling link rejected; the empty
  // path is refused before stat sees it.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(not_a_folder);
  // O_PATH: enough to open what lies inside, even in a folder that cannot be listed.
  auto root = std::make_shared<platform::UniqueFd>(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // open can fail even after stat succeeded; the message is then the same.
  if (!root->valid()) return fail(not_a_folder);

  // Waiting here means the walk starts only after the metadata reads have finished.
  auto metadata = wait_for(runtime.run_blocking([root] {
                             Metadata m;
                             m.readme = read_readme(root->get());
                             m.projectbase = read_projectbase_summary(root->get());
                             m.manifests = read_manifests(root->get());
                             m.folder_structure = collect_folder_structure(root->get());
                             return m;
                           }),
                           "Reading project metadata failed: ");
  if (!metadata) return std::move(metadata).take_error();

  // The same cancel flag reaches the walk here and git below.
  auto counts = wait_for(runtime.run_blocking([root, cancel] {
                           return count_files_and_grep_todos(root->get(), platform::walk_threads(), cancel);
                         }),
                         "Scan task failed: ");
  if (!counts) return std::move(counts).take_error();

  ProjectScan scan;
  scan.path = path;
  scan.readme = std::move(metadata->readme);
  scan.projectbase = std::move(metadata->projectbase);
  scan.manifests = std::move(metadata->manifests);
  scan.folder_structure = std::move(metadata->folder_structure);
  // git runs on the path string, not the descriptor; 20 equals RECENT_COMMITS_KEEP, so the cap
  // never shortens this list.
  scan.recent_commits = recent_git_commits(path, 20, cancel);
  scan.todos = std::move(counts->todos);
  scan.file_counts = std::move(counts->by_extension);
  scan.total_files = counts->total_files;
  // Last, so truncated reflects every cut made to the assembled record.
  enforce_payload_cap(scan);
  return scan;
}

}  // namespace tolvane::scanner

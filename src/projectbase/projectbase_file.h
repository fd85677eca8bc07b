// The `.projectbase.md` summary file in a project folder: exists, read, write.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "lib/result.h"

namespace tolvane::projectbase {

inline constexpr const char* PROJECTBASE_FILE_NAME = ".projectbase.md";
inline constexpr std::size_t READ_LIMIT = 262'144;
inline constexpr std::size_t WRITE_LIMIT = 1'048'576;

struct ProjectbaseFile {
  std::string path;     // the folder joined with ".projectbase.md", lossy UTF-8
  std::string content;  // its first READ_LIMIT bytes, lossy UTF-8
};

// True when anything (links followed) is there under the name, a folder included, except
// through a link that leads out of the folder, which read_projectbase passes over too.
bool has_projectbase(const std::string& folder);

// The file's first READ_LIMIT bytes; nothing when it does not exist or is a link to a file
// outside the folder; otherwise a failure carries the system's description (a folder of
// that name: "Is a directory (os error 21)").
Result<std::optional<ProjectbaseFile>> read_projectbase(const std::string& folder);

// Writes `content` as the folder's summary, creating or replacing it in place; refuses
// content over WRITE_LIMIT bytes, a folder that is none, and a symbolic link under the
// name (also one swapped in at the last moment). Returns the file's path.
Result<std::string> write_projectbase(const std::string& folder, const std::string& content);

}  // namespace tolvane::projectbase

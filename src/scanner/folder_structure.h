// The first two levels of a project folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::scanner {

struct FolderEntry {
  std::string path;       // relative, components joined by "/", lossy UTF-8
  bool is_dir = false;    // a real folder; links and everything else are files
  std::uint32_t depth = 1;
};

// Entries of depth 1 and 2 below the open folder `root_fd`, depth-first with siblings in
// byte order of their names. Links are listed as files and never entered; skipped folders
// (is_skipped_dir_name) are neither listed nor entered; unreadable entries are left out.
// Collecting stops once more than FOLDER_STRUCTURE_KEEP entries are held that alone
// exceed PAYLOAD_BUDGET: the payload cap then keeps only the first ones anyway.
std::vector<FolderEntry> collect_folder_structure(int root_fd);

}  // namespace tolvane::scanner

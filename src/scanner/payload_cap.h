// The budget that keeps a ProjectScan small enough for a prompt.
#pragma once

#include <cstddef>

namespace tolvane::scanner {

struct ProjectScan;

inline constexpr std::size_t PAYLOAD_BUDGET = 30'720;  // bytes of compact JSON
inline constexpr std::size_t FILE_COUNTS_KEEP = 25;
inline constexpr std::size_t FOLDER_STRUCTURE_KEEP = 200;
inline constexpr std::size_t RECENT_COMMITS_KEEP = 20;
inline constexpr std::size_t TODOS_KEEP = 50;
inline constexpr std::size_t README_HALVING_FLOOR = 512;

// Cuts `scan` until its compact JSON is at most PAYLOAD_BUDGET bytes or nothing more may
// go: first the lists to their keep counts (the most frequent extensions, ties by key),
// then manifests from the end, then the README halved at character boundaries and at last
// dropped. Sets `truncated` when it removed or shortened anything.
void enforce_payload_cap(ProjectScan& scan);

}  // namespace tolvane::scanner

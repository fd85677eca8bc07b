// Seed inputs for the fuzz targets, kept by the unit tests from their own fixtures.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvane::fuzz {

inline constexpr std::size_t SEED_LIMIT = 64 * 1024;

// When TOLVANE_FUZZ_SEEDS names a folder, writes `input` to <folder>/<target>/ under a
// name taken from its bytes (the same input twice is one file); otherwise does nothing.
// `target` is the fuzz target's name without "_fuzz"; `input` is framed as the target
// reads it (see framing.h). Inputs over SEED_LIMIT bytes are not kept: fuzzing is quick
// on small inputs. Never fails a test: a seed that cannot be written is skipped.
void keep_seed(std::string_view target, std::string_view input);

}  // namespace tolvane::fuzz

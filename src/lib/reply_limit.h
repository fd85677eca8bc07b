// The most one reply to the page may carry, in both hosts. Far above the largest real
// reply (the list of every open task, about 9 MB for 12,000 of them); a larger one is
// refused with kReplyTooLarge before its memory is taken.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvane {

inline constexpr std::size_t kReplyLimit = 64 * 1024 * 1024;
inline constexpr std::string_view kReplyTooLarge = "This reply is larger than 64 MB, the most a reply may carry.";

}  // namespace tolvane

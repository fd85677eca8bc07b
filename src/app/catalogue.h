// The program's own native commands, by exact name.
#pragma once

#include <span>
#include <string_view>

#include "lib/command.h"

namespace tolvane {

// All thirty-one commands in catalogue order.
std::span<const Command> command_catalogue();

// The command named exactly `name` (case-sensitive, whole name), or null.
const Command* find_command(std::string_view name);

}  // namespace tolvane

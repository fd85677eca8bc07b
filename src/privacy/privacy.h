// The privacy preferences in "privacy.json": read afresh by every caller, never cached.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace tolvane::privacy {

struct Privacy {
  bool assistant_history = false;
  bool ai_requests = false;
  bool welcome_seen = false;
  bool operator==(const Privacy&) const = default;
};

inline constexpr std::string_view kUnreadable = "Privacy settings could not be read. Review them in Settings.";

// Parses the file's bytes in the accepted forms (object or array of at most three
// booleans; nothing but white space after the value). Error: the reason.
Result<Privacy> parse(std::string_view text);
// The same forms, from an already parsed value (the `preferences` argument).
Result<Privacy> from_json(const nlohmann::ordered_json& value);
// The compact written form, fields in order, no white space.
std::string serialise(const Privacy& privacy);
nlohmann::ordered_json to_json(const Privacy& privacy);

// The preferences of `config_dir`: all false when the file does not exist, the
// "could not be read" sentence when it does not parse, the system's text otherwise.
Result<Privacy> read(const std::filesystem::path& config_dir);
// Writes "privacy.pending.json" (mode 0600, flushed) and renames it over "privacy.json", so a
// reader or a crash sees the old record or the new one, never a partial file.
Status write(const std::filesystem::path& config_dir, const Privacy& privacy);

// The argument check of `set_privacy`: empty, or the reason the value is refused.
std::string check_preferences(const nlohmann::ordered_json& value);

}  // namespace tolvane::privacy

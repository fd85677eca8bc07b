// Fixtures for the assistant history tests: session files in the shapes the two
// assistants write, and environment variables set for one test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/scoped_env.h"

namespace tolvane::assistant_sessions::fixtures {

using Json = nlohmann::ordered_json;

// Writes one JSON value per line, each ending with a line feed; creates parent folders.
void write_jsonl(const std::filesystem::path& path, const std::vector<Json>& records);
// Sets the file's modification time (and access time) to `ms` after the epoch.
void set_modified_ms(const std::filesystem::path& path, std::int64_t ms);

// Codex records.
Json codex_meta(const std::string& cwd, const std::string& id = "0199", const std::string& source = "cli");
Json codex_turn_context(const std::string& cwd);
Json codex_response_message(const std::string& role, const std::string& text, const std::string& timestamp = "2025-06-01T10:00:00Z");
Json codex_item(const Json& item, const std::string& timestamp = "2025-06-01T10:00:00Z");

// Claude Code records: a user or assistant line with the given content.
Json claude_record(const std::string& type, const std::string& uuid, const std::string& cwd, const Json& content,
                   const std::string& timestamp = "2025-06-01T10:00:00Z");

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
using tolvane::testing::ScopedEnv;

}  // namespace tolvane::assistant_sessions::fixtures

// The change context: a fresh snapshot plus short, redacted excerpts of up to six of its
// files (the uncommitted diff, or the start of the saved file), as evidence for a review.
// Only files that pass a strict source-file test are ever opened.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity/snapshot.h"
#include "lib/result.h"
#include "lib/runtime.h"

namespace tolvane::activity {

inline constexpr std::size_t CHANGE_CONTEXT_FILE_LIMIT = 6;
inline constexpr std::size_t EXCERPT_BYTE_LIMIT = 4000;

inline constexpr std::array<std::string_view, 14> SOURCE_EXTENSIONS = {
    "rs", "ts", "js", "py", "go", "md", "tsx", "jsx", "css", "sql", "vue", "html", "swift", "svelte",
};

// Searched for anywhere in a line with its ASCII letters lower-cased.
inline constexpr std::array<std::string_view, 11> REDACTION_MARKERS = {
    "api_key", "apikey", "api-key", "secret", "password", "bearer ", "private key",
    "sk-ant-", "ghp_", "access_token", "refresh_token",
};
inline constexpr char REDACTED_LINE[] = "[sensitive-looking line omitted]";

inline constexpr char DIFF_EXCERPT[] = "uncommitted diff (excerpt)";
inline constexpr char SOURCE_EXCERPT[] = "saved source excerpt; not proof of a completed feature";

struct ChangeExcerpt {
  std::string path;
  std::string kind;  // DIFF_EXCERPT or SOURCE_EXCERPT
  std::string text;
};

struct ChangeContext {
  ProjectSnapshot snapshot;
  std::vector<ChangeExcerpt> excerpts;  // at most six, in the order of the snapshot's files
  std::uint64_t omitted = 0;            // listed files without an excerpt
};

// True only for a relative path that allowed_path accepts, with no hidden segment, no segment
// naming a secret, credential or SSH key, and a SOURCE_EXTENSIONS extension.
bool safe_source(std::string_view path);

// Each line that holds a REDACTION_MARKERS entry, and every line of a private-key block
// (from its "-----BEGIN ... PRIVATE KEY" line to its "-----END" line), becomes REDACTED_LINE;
// in the lines that stay, every credential is masked as the assistant history masks it
// (platform::mask_credentials: vendor tokens, key words' values, webhooks, connection strings).
// Lines are joined with single line feeds, without a final one.
std::string redact(std::string_view text);

// At most EXCERPT_BYTE_LIMIT bytes from the start of the regular file at `path` (a link is
// refused, a FIFO never blocks), as text; nothing when it cannot be read or is not UTF-8
// text. A character cut by the limit is left out.
std::optional<std::string> read_source_excerpt(const std::filesystem::path& path);

// The snapshot's errors, or the system's text when the folder cannot be resolved; problems
// with single files only leave them without an excerpt. The snapshot's commit messages come
// with their credentials masked (platform::mask_credentials), as the excerpts do.
Result<ChangeContext> read_change_context(const std::string& folder, Runtime& runtime);

nlohmann::ordered_json to_json(const ChangeContext& context);

}  // namespace tolvane::activity

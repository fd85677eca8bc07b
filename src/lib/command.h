// A native command: a name, its argument keys, where it runs, and a body
// `(Args, App) -> Result<Json>`. The handler checks every argument against the
// command's ArgSpec list before the body runs, so bodies read them without checks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app.h"
#include "lib/result.h"

namespace tolvane {

using Json = nlohmann::ordered_json;

enum class ArgType {
  text,       // JSON string
  boolean,    // JSON true/false
  whole_u32,  // unsigned 32-bit whole number
  whole_u64,  // unsigned whole number (usize)
  messages,   // a list of {role: string, content: string} objects
  record,     // checked by the spec's own `check_record`
};

// The reason a record argument does not fit, or empty when it does.
using RecordCheck = std::string (*)(const nlohmann::ordered_json& value);

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool required;
  RecordCheck check_record = nullptr;
};

// The checked JSON arguments of one call. Accessors assume the ArgSpec check passed.
class Args {
 public:
  explicit Args(const Json& object) : object_(object) {}

  // A required text argument.
  const std::string& text(std::string_view key) const;
  // An optional argument: absent when missing or null.
  std::optional<std::string> optional_text(std::string_view key) const;
  std::optional<bool> optional_bool(std::string_view key) const;
  std::optional<std::uint64_t> optional_whole(std::string_view key) const;
  // The raw JSON of a key (null when missing).
  const Json& raw(std::string_view key) const;

 private:
  const Json& object_;
};

using CommandBody = Result<Json> (*)(const Args& args, App& app);

// sync: on the main thread; async: on the worker pool; folder_git: as async, for a command
// that reads Git in the folder of its "path" argument, and on the runtime's stalled pool
// while that folder's Git hangs (git::git_hangs_in), so that waiting for it never holds a
// worker that another folder's command needs.
enum class CommandKind { sync, async, folder_git };

struct Command {
  std::string_view name;
  CommandKind kind;
  std::span<const ArgSpec> args;
  CommandBody body;
};

// The reason text of a wrong JSON type, in the JSON reader's words, e.g.
// `invalid type: string "yes", expected a boolean`; empty when `value` fits.
std::string check_arg_type(const Json& value, ArgType type);

}  // namespace tolvane

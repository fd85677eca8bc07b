// The access list of the main window: which command-set commands its page may call,
// and the scopes their arguments must satisfy. Built from config/permissions.json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace tolvane {

struct ShellScopeCommand {
  std::string name;                // the name the page uses, e.g. "open-vscode"
  std::string program;             // what actually runs
  std::vector<nlohmann::ordered_json> args;  // a fixed text, or {"validator": regex}
};

class Acl {
 public:
  // Parses the permission document; a malformed one is a build fault and fails loudly.
  static Result<Acl> parse(std::string_view document);
  // The access list compiled into this build.
  static const Acl& built_in();

  // Allowed, or "Command {} not allowed by ACL" (also for an argument outside the scope).
  Status check(std::string_view command, const nlohmann::ordered_json& args) const;

  // The shell-scope entry named `name`, or null.
  const ShellScopeCommand* shell_command(std::string_view name) const;
  // Whether `args` fit the entry's argument list exactly.
  static bool shell_args_match(const ShellScopeCommand& command, const nlohmann::ordered_json& args);
  // Whether the opener may open `url`.
  bool url_allowed(std::string_view url) const;

 private:
  std::vector<std::string> permissions_;
  std::vector<std::string> url_patterns_;
  std::vector<ShellScopeCommand> shell_commands_;
};

}  // namespace tolvane

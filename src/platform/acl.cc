/*
 * Turns a JSON permission document into granted command names, URL glob patterns for the opener,
 * and named shell entries with per-argument rules, then judges each page call. check requires an
 * exact match in the permission list, then validates arguments only for the opener and shell
 * commands; other granted commands pass with any arguments. built_in parses the compiled-in
 * document once, on first use.
 */
#include "platform/acl.h"

#include <fmt/format.h>

#include <re2/re2.h>

namespace tolvane {

// The permission document compiled into the build (generated from config/permissions.json).
extern const char kPermissionsJson[];

namespace {

using Json = nlohmann::ordered_json;

// Glob match where '*' stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text) {
  // star holds the last '*' seen and mark the text position it started at; on a mismatch that star
  // absorbs one more character. Example: "a*c" on "abc": '*' sets mark=1, 'c' fails on 'b', so t
  // becomes 2 and p returns to 2, where 'c' matches.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Error not_allowed(std::string_view command) {
  return fail(fmt::format("Command {} not allowed by ACL", command));
}

}  // namespace

Result<Acl> Acl::parse(std::string_view document) {
  // The non-throwing parse yields a discarded value for bad JSON; missing keys or wrong types
  // throw later and are caught below.
  Json doc = Json::parse(document, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("The permission set is not valid JSON.");
  Acl acl;
  try {
    for (const Json& p : doc.at("permissions")) acl.permissions_.push_back(p.get<std::string>());
    // Without scopes, or without an entry, the opener and shell lists stay empty, so check refuses
    // every URL and program.
    const Json& scopes = doc.value("scopes", Json::object());
    if (auto it = scopes.find("plugin:opener|open_url"); it != scopes.end()) {
      for (const Json& u : it->at("url")) acl.url_patterns_.push_back(u.get<std::string>());
    }
    if (auto it = scopes.find("plugin:shell|execute"); it != scopes.end()) {
      for (const Json& c : it->at("commands")) {
        acl.shell_commands_.push_back({c.at("name").get<std::string>(), c.at("cmd").get<std::string>(),
                                       c.at("args").get<std::vector<Json>>()});
      }
    }
  } catch (const Json::exception& e) {
    return fail(std::string("The permission set is malformed: ") + e.what());
  }
  return acl;
}

const Acl& Acl::built_in() {
  static const Acl acl = [] {
    auto parsed = parse(kPermissionsJson);
    // The exception reaches the first caller; since the static's initialisation did not finish, a
    // later call parses again.
    if (!parsed) throw std::runtime_error(parsed.error());
    return std::move(parsed).value();
  }();
  return acl;
}

bool Acl::url_allowed(std::string_view url) const {
  for (const std::string& pattern : url_patterns_) {
    if (glob_match(pattern, url)) return true;
  }
  return false;
}

const ShellScopeCommand* Acl::shell_command(std::string_view name) const {
  for (const ShellScopeCommand& command : shell_commands_) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

bool Acl::shell_args_match(const ShellScopeCommand& command, const Json& args) {
  // Argument counts must be equal and each argument a string; a string rule must equal it,
  // otherwise its "validator" regex must match the whole argument.
  if (!args.is_array() || args.size() != command.args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!args[i].is_string()) return false;
    const std::string& given = args[i].get_ref<const std::string&>();
    const Json& rule = command.args[i];
    if (rule.is_string()) {
      if (given != rule.get_ref<const std::string&>()) return false;
    } else {
      RE2 validator(rule.at("validator").get<std::string>());
      if (!validator.ok() || !RE2::FullMatch(given, validator)) return false;
    }
  }
  return true;
}

Status Acl::check(std::string_view command, const Json& args) const {
  bool granted = false;
  for (const std::string& p : permissions_) {
    if (p == command) {
      granted = true;
      break;
    }
  }
  if (!granted) return not_allowed(command);

  if (command == "plugin:opener|open_url") {
    // A missing or non-string "url" is refused the same way as a URL outside every pattern.
    const Json* url = args.is_object() && args.contains("url") ? &args["url"] : nullptr;
    if (!url || !url->is_string() || !url_allowed(url->get_ref<const std::string&>())) {
      return not_allowed(command);
    }
  } else if (command == "plugin:shell|execute") {
    if (!args.is_object() || !args.contains("program") || !args["program"].is_string()) {
      return not_allowed(command);
    }
    const ShellScopeCommand* scoped = shell_command(args["program"].get_ref<const std::string&>());
    // A missing "args" reads as an empty array, matching only entries that take no arguments.
    static const Json no_args = Json::array();
    if (!scoped || !shell_args_match(*scoped, args.value("args", no_args))) return not_allowed(command);
  }
  return {};
}

}  // namespace tolvane

#include "app/invoke.h"

#include <exception>
#include <fmt/format.h>

#include "app/catalogue.h"
#include "git/runner.h"

namespace tolvane {

namespace {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Runs a body and turns an escaped exception into a sentence, so that nothing a
// body throws by mistake can end the process or leave a call unanswered.
Result<Json> run_body(const Command& command, const Json& args, App& app) {
  try {
    return command.body(Args(args), app);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

}  // namespace

std::string check_args(const Command& command, const Json& args) {
  static const Json empty = Json::object();
  const Json& object = args.is_object() ? args : empty;
  for (const ArgSpec& spec : command.args) {
    auto it = object.find(spec.key);
    if (it == object.end() || it->is_null()) {
      if (!spec.required) continue;
      if (it == object.end()) {
        return invalid_args(spec.key, command.name,
                            fmt::format("command {} missing required key {}", command.name, spec.key));
      }
    }
    std::string reason = spec.type == ArgType::record && spec.check_record
                             ? spec.check_record(*it)
                             : check_arg_type(*it, spec.type);
    if (!reason.empty()) return invalid_args(spec.key, command.name, reason);
  }
  return {};
}

void CommandHandler::add_plugin(std::string name, PluginCommand command) {
  plugins_.insert_or_assign(std::move(name), std::move(command));
}

void CommandHandler::invoke(std::string_view name, const Json& args, Reply reply) {
  if (const Command* command = find_command(name)) {
    if (std::string problem = check_args(*command, args); !problem.empty()) {
      reply(fail(std::move(problem)));
      return;
    }
    if (command->kind == CommandKind::sync) {
      reply(run_body(*command, args, app_));
      return;
    }
    auto run = [this, command, args, reply = std::move(reply)] { reply(run_body(*command, args, app_)); };
    if (command->kind == CommandKind::folder_git && git::git_hangs_in(Args(args).text("path"))) {
      app_.runtime.spawn_stalled(std::move(run));
    } else {
      app_.runtime.spawn(std::move(run));
    }
    return;
  }

  if (name.starts_with("plugin:")) {
    if (Status allowed = acl_.check(name, args); !allowed) {
      reply(std::move(allowed).take_error());
      return;
    }
    auto it = plugins_.find(name);
    if (it == plugins_.end()) {
      reply(fail(fmt::format("Command {} not found", name)));
      return;
    }
    const PluginCommand& plugin = it->second;
    if (plugin.kind == CommandKind::sync) {
      plugin.run(args, std::move(reply));
      return;
    }
    app_.runtime.spawn([&plugin, args, reply = std::move(reply)]() mutable {
      try {
        plugin.run(args, reply);
      } catch (const std::exception& e) {
        reply(fail(e.what()));
      }
    });
    return;
  }

  reply(fail(fmt::format("Command {} not found", name)));
}

}  // namespace tolvane

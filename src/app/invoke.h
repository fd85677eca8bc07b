// The command handler: every call from the page comes through `invoke`, on the
// host's main thread, and gets exactly one reply (restart_app excepted), which may
// be delivered from any thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "lib/command.h"
#include "platform/acl.h"

namespace tolvane {

using Reply = std::function<void(Result<Json>)>;

// A command-set command ("plugin:sql|select"). Sync handlers run on the main thread,
// async ones on the worker pool; either may reply later.
struct PluginCommand {
  CommandKind kind;
  std::function<void(const Json& args, Reply reply)> run;
};

class CommandHandler {
 public:
  CommandHandler(App& app, const Acl& acl) : app_(app), acl_(acl) {}

  // Registers a command-set command under its full name, e.g. "plugin:dialog|open".
  void add_plugin(std::string name, PluginCommand command);

  // Dispatches one call. Unknown names reply "Command {} not found"; argument failures
  // reply the "invalid args" text; command-set calls outside the access list reply
  // "Command {} not allowed by ACL".
  void invoke(std::string_view name, const Json& args, Reply reply);

  App& app() { return app_; }

 private:
  App& app_;
  const Acl& acl_;
  std::map<std::string, PluginCommand, std::less<>> plugins_;
};

// The argument check of `command`: the "invalid args" text of the first failing key, or empty.
std::string check_args(const Command& command, const Json& args);

}  // namespace tolvane

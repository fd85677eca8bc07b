#include "host/browser/dialogs.h"

namespace tolvane::host {

// Until an answer source exists, every dialog is cancelled.
void add_browser_dialogs(CommandHandler& handler) {
  for (const char* name : {"open", "save"}) {
    handler.add_plugin(std::string("plugin:dialog|") + name,
                       {CommandKind::sync, [](const Json&, Reply reply) { reply(Json(nullptr)); }});
  }
  handler.add_plugin("plugin:dialog|message", {CommandKind::sync, [](const Json& args, Reply reply) {
                       reply(Json(args.value("cancelLabel", args.value("okLabel", "Ok"))));
                     }});
}

}  // namespace tolvane::host

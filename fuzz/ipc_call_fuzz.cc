// One call from the page: the body the browser host receives on /ipc (the desktop host
// receives the same object from the page's script), read as the hosts read it, then the
// argument checks of the command it names: the catalogue's key and type checks with
// their record checks, and the access list for command-set calls. A name the catalogue
// does not know has its arguments checked against every command, to reach all checks.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/catalogue.h"
#include "app/invoke.h"
#include "fuzz/check.h"
#include "platform/acl.h"
#include "platform/json_text.h"
#include "platform/opener.h"

using namespace tolvane;

namespace {

void check(const Command& command, const Json& args) {
  const std::string problem = check_args(command, args);
  if (!problem.empty()) FUZZ_CHECK(problem.starts_with("invalid args `"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto parsed = platform::parse_json(body);
  if (!parsed) return 0;
  Json call = std::move(*parsed);
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) return 0;
  const std::string name = call["cmd"].get<std::string>();
  Json args = call.contains("args") ? std::move(call["args"]) : Json::object();

  if (const Command* command = find_command(name)) {
    check(*command, args);
  } else if (name.starts_with("plugin:")) {
    Status allowed = Acl::built_in().check(name, args);
    if (!allowed) FUZZ_CHECK(allowed.error() == "Command " + name + " not allowed by ACL");
    // What the opener checks itself before anything is launched.
    if (allowed && name == "plugin:opener|open_url") {
      const std::string& url = args["url"].get_ref<const std::string&>();
      const bool attaches = platform::mail_link_attaches_file(url);
      std::string scheme = url.substr(0, 7);
      for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (scheme != "mailto:") FUZZ_CHECK(!attaches);
    }
  } else {
    for (const Command& command : command_catalogue()) check(command, args);
  }
  // An asynchronous command takes its own copy of the arguments to the worker pool.
  const Json copy = args;
  FUZZ_CHECK(copy == args);
  return 0;
}

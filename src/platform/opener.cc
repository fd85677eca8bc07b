#include "platform/opener.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "platform/process.h"

namespace tolvane::platform {

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

Result<ProcessOutput> run_detached_launcher(std::vector<std::string> argv) {
  ProcessOptions options;
  options.argv = std::move(argv);
  options.deadline = 15s;
  options.output_cap = 64 * 1024;
  // The browser or file manager it starts inherits its pipes and its process group; it
  // must outlive the launcher, and the launcher's own exit is the answer.
  options.leave_descendants = true;
  return run_process(options);
}

Result<std::string> text_arg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
    return fail(fmt::format("The {} to open is missing.", key));
  }
  return args[key].get<std::string>();
}

Status launched(const Result<ProcessOutput>& run, std::string_view what) {
  if (!run) return fail(fmt::format("{} could not be opened: {}", what, run.error()));
  if (run->timed_out) return fail(fmt::format("{} could not be opened: the system's opener did not answer.", what));
  if (run->exit_code != 0) {
    std::string detail = run->err.empty() ? fmt::format("exit status {}", run->exit_code) : run->err;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    return fail(fmt::format("{} could not be opened: {}", what, detail));
  }
  return {};
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

Result<Json> open_url(const Json& args) {
  auto url = text_arg(args, "url");
  if (!url) return std::move(url).take_error();
  TOLVANE_TRY(launched(run_detached_launcher({"gio", "open", *url}), "The link"));
  return Json(nullptr);
}

Result<Json> reveal_item_in_dir(const Json& args) {
  auto raw = text_arg(args, "path");
  if (!raw) return std::move(raw).take_error();
  std::filesystem::path path(*raw);
  std::error_code ec;
  if (!path.is_absolute() || !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    return fail("That file or folder no longer exists.");
  }
  auto shown = run_detached_launcher({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                      "--object-path", "/org/freedesktop/FileManager1", "--method",
                                      "org.freedesktop.FileManager1.ShowItems",
                                      fmt::format("['{}']", file_uri(path)), ""});
  if (shown && shown->exit_code == 0) return Json(nullptr);
  // No file manager answers on the bus: open the folder that holds the item.
  TOLVANE_TRY(launched(run_detached_launcher({"gio", "open", file_uri(path.parent_path())}), "The folder"));
  return Json(nullptr);
}

Result<Json> shell_execute(const Acl& acl, const Json& args) {
  const ShellScopeCommand* scoped = acl.shell_command(args.value("program", ""));
  if (!scoped || !Acl::shell_args_match(*scoped, args.value("args", Json::array()))) {
    return fail("Command plugin:shell|execute not allowed by ACL");
  }
  // The page's contract is the three arguments of the scope; the folder is the last one.
  std::filesystem::path folder(args["args"].back().get<std::string>());
  std::error_code ec;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec)) {
    return fail("The project folder does not exist.");
  }
  ProcessOptions options;
  options.argv = {scoped->program, "--", folder.string()};
  options.deadline = 30s;
  options.output_cap = 64 * 1024;
  auto run = run_process(options);
  if (!run) {
    return fail(fmt::format("Visual Studio Code could not be started: the \"{}\" command was not found.", scoped->program));
  }
  return Json{{"code", run->signal ? Json(nullptr) : Json(run->exit_code)},
              {"signal", run->signal ? Json(run->signal) : Json(nullptr)},
              {"stdout", run->out},
              {"stderr", run->err}};
}

Result<Json> shell_open(const Json& args) {
  static const RE2 kDefaultScope(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  auto path = text_arg(args, "path");
  if (!path) return std::move(path).take_error();
  if (!RE2::PartialMatch(*path, kDefaultScope)) return fail("Command plugin:shell|open not allowed by ACL");
  TOLVANE_TRY(launched(run_detached_launcher({"gio", "open", *path}), "The link"));
  return Json(nullptr);
}

}  // namespace tolvane::platform

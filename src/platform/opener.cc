#include "platform/opener.h"

#include <string_view>

#include <fmt/format.h>

#include "lib/ascii.h"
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

// Mail programs attach the file a mail link names; a link from a page must never send one.
constexpr std::string_view kAttachRefused = "This mail link asks to attach a file, which Tolvane does not allow.";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with each "%XX" decoded once; a "%" without two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

// The link is decoded until nothing changes, so neither an encoded name nor an encoded "?"
// or "&" in front of it hides one; a body or subject that only mentions an attachment passes.
// A link still encoded after a few rounds is not one a page means honestly, and counts too.
bool mail_link_attaches_file(std::string_view url) {
  constexpr std::string_view kScheme = "mailto:";
  constexpr int kDecodeRounds = 8;
  if (url.size() < kScheme.size() || ascii_lower(url.substr(0, kScheme.size())) != kScheme) return false;
  std::string text(url);
  for (int round = 0;; ++round) {
    std::string decoded = percent_decoded(text);
    if (decoded == text) break;
    if (round == kDecodeRounds) return true;
    text = std::move(decoded);
  }
  text = ascii_lower(text);
  for (std::size_t at = text.find_first_of("?&;"); at != std::string::npos; at = text.find_first_of("?&;", at + 1)) {
    std::string_view name = std::string_view(text).substr(at + 1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    if (name.starts_with("attach")) return true;
  }
  return false;
}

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
  if (mail_link_attaches_file(*url)) return fail(std::string(kAttachRefused));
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

}  // namespace tolvane::platform

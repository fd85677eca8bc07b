// Opening URLs in the user's browser, revealing files in the file manager, and the
// scoped "open-vscode" program. The access list has already checked the arguments'
// scope; these check what only the file system can tell.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.h"
#include "platform/acl.h"

namespace tolvane::platform {

// {url} -> null. Hands the URL to `gio open`; a mailto: link that would attach a file is
// refused (an "attach…" parameter in any case or encoding).
Result<nlohmann::ordered_json> open_url(const nlohmann::ordered_json& args);
// Whether a mailto: link carries a parameter that attaches a file ("attach", "attachment",
// …) in any case and however often percent-encoded; false for every other link.
bool mail_link_attaches_file(std::string_view url);
// {path} -> null. Shows the item selected in the file manager (FileManager1.ShowItems),
// else opens its parent folder.
Result<nlohmann::ordered_json> reveal_item_in_dir(const nlohmann::ordered_json& args);
// {program, args} -> {code, signal, stdout, stderr}. Runs the access list's program for
// `program` ("open-vscode": `code -- FOLDER`, FOLDER an existing absolute folder).
Result<nlohmann::ordered_json> shell_execute(const Acl& acl, const nlohmann::ordered_json& args);

// "file://" URI of an absolute path, every byte outside the unreserved set escaped.
std::string file_uri(const std::filesystem::path& path);

}  // namespace tolvane::platform

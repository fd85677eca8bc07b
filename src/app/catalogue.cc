#include "app/catalogue.h"

#include <array>

#include "activity/commands.h"
#include "assistant_sessions/commands.h"
#include "claude/commands.h"
#include "data/commands.h"
#include "git/commands.h"
#include "icon/commands.h"
#include "inspect/commands.h"
#include "keychain/commands.h"
#include "privacy/commands.h"
#include "projectbase/commands.h"
#include "scanner/commands.h"
#include "updates/commands.h"

namespace tolvane {

namespace {

using enum ArgType;
using enum CommandKind;

constexpr ArgSpec kNone[] = {{"", text, false}};
constexpr std::span<const ArgSpec> none{kNone, 0};

constexpr ArgSpec kPreferences[] = {{"preferences", record, true, privacy::check_preferences}};
constexpr ArgSpec kDestination[] = {{"destination", text, true}};
constexpr ArgSpec kSource[] = {{"source", text, true}};
constexpr ArgSpec kKey[] = {{"key", text, true}};
constexpr ArgSpec kOptionalKey[] = {{"key", text, false}};
constexpr ArgSpec kCallClaude[] = {
    {"messages", messages, true},
    {"system", text, false},
    {"model", text, false},
    {"maxTokens", whole_u32, false},
};
constexpr ArgSpec kPath[] = {{"path", text, true}};
constexpr ArgSpec kWriteProjectbase[] = {{"path", text, true}, {"content", text, true}};
constexpr ArgSpec kGitStatus[] = {{"path", text, true}, {"forceRefresh", boolean, false}};
constexpr ArgSpec kRecentFiles[] = {{"path", text, true}, {"limit", whole_u64, false}};
constexpr ArgSpec kAssistantActivity[] = {{"projectPath", text, true}, {"sessionId", text, false}};
constexpr ArgSpec kVersion[] = {{"version", text, true}};
constexpr ArgSpec kCheckUpdates[] = {{"configuredOnly", boolean, false}};

constexpr std::array kCatalogue = {
    Command{"get_privacy", sync, none, privacy::get_privacy},
    Command{"set_privacy", sync, kPreferences, privacy::set_privacy},
    Command{"data_status", sync, none, data::data_status},
    Command{"backup_data", async, kDestination, data::backup_data},
    Command{"export_data", async, kDestination, data::export_data},
    Command{"stage_restore", async, kSource, data::stage_restore},
    Command{"cancel_restore", sync, none, data::cancel_restore},
    Command{"restart_app", sync, none, data::restart_app},
    Command{"set_api_key", async, kKey, keychain::set_api_key},
    Command{"has_api_key", async, none, keychain::has_api_key},
    Command{"delete_api_key", async, none, keychain::delete_api_key},
    Command{"test_api_key", async, kOptionalKey, claude::test_api_key},
    Command{"call_claude", async, kCallClaude, claude::call_claude},
    Command{"scan_project", folder_git, kPath, scanner::scan_project},
    Command{"detect_project_type", async, kPath, inspect::detect_project_type},
    Command{"resolve_project_folder", async, kPath, inspect::resolve_project_folder},
    Command{"has_projectbase", async, kPath, projectbase::has_projectbase},
    Command{"read_projectbase", async, kPath, projectbase::read_projectbase},
    Command{"write_projectbase", async, kWriteProjectbase, projectbase::write_projectbase},
    Command{"read_icon_file", async, kPath, icon::read_icon_file},
    Command{"find_project_icon", async, kPath, icon::find_project_icon},
    Command{"scan_project_icon", async, kPath, icon::scan_project_icon},
    Command{"get_git_status", folder_git, kGitStatus, git::get_git_status},
    Command{"refresh_git_status", folder_git, kPath, git::refresh_git_status},
    Command{"get_git_remote_url", folder_git, kPath, git::get_git_remote_url},
    Command{"list_recent_files", folder_git, kRecentFiles, activity::list_recent_files},
    Command{"get_project_snapshot", folder_git, kPath, activity::get_project_snapshot},
    Command{"read_change_context", folder_git, kPath, activity::read_change_context},
    Command{"get_assistant_activity", async, kAssistantActivity, assistant_sessions::get_assistant_activity},
    Command{"check_updates", async, kCheckUpdates, updates::check_updates},
    Command{"install_update", async, kVersion, updates::install_update},
};
static_assert(kCatalogue.size() == 31);

}  // namespace

std::span<const Command> command_catalogue() { return kCatalogue; }

const Command* find_command(std::string_view name) {
  for (const Command& command : kCatalogue) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace tolvane

// Every record a command returns comes with its fields in the order the record defines
// them. One fixture project (a Git repository with changes, a README with a TODO, a
// manifest, .projectbase.md, an icon, an assistant session) is asked every command that
// answers with a record, through the handler as the page asks, and each object of each
// reply is compared, key by key, with the table below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/invoke.h"
#include "claude/api_base.h"
#include "data/startup.h"
#include "git/git_cache.h"
#include "keychain/keychain.h"
#include "platform/credential_store.h"
#include "tests/support/database_fixture.h"
#include "tests/support/git_repo.h"
#include "tests/support/keyring_session.h"
#include "tests/support/messages_api_stub.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnv;

// A field of a record: its key and, when it holds records, their type ("" for a plain
// value). A record field may hold one record, null or a list of records.
struct Field {
  std::string key;
  std::string record;
};

// The records in their defined field order.
const std::map<std::string, std::vector<Field>>& records() {
  static const std::map<std::string, std::vector<Field>> table = {
      {"Privacy", {{"assistant_history", ""}, {"ai_requests", ""}, {"welcome_seen", ""}}},
      // rejected_restore, applied_restore and started_at follow the two fields the page has always read.
      {"DataStatus",
       {{"backup_directory", ""},
        {"pending_restore", ""},
        {"rejected_restore", ""},
        {"applied_restore", "AppliedRestore"},
        {"started_at", ""}}},
      {"AppliedRestore", {{"source", ""}, {"previous_copy", ""}}},
      {"ClaudeReply", {{"text", ""}, {"stop_reason", ""}, {"usage", "Usage"}, {"model", ""}}},
      {"Usage", {{"input_tokens", ""}, {"output_tokens", ""}}},
      {"ProjectScan",
       {{"path", ""},
        {"readme", "PackageFile"},
        {"projectbase", "PackageFile"},
        {"manifests", "PackageFile"},
        {"folder_structure", "FolderEntry"},
        {"recent_commits", "GitCommit"},
        {"todos", "TodoComment"},
        {"file_counts", ""},
        {"total_files", ""},
        {"truncated", ""}}},
      {"PackageFile", {{"name", ""}, {"content", ""}, {"truncated", ""}}},
      {"FolderEntry", {{"path", ""}, {"kind", ""}, {"depth", ""}}},
      {"TodoComment", {{"file", ""}, {"line", ""}, {"kind", ""}, {"text", ""}}},
      {"GitCommit", {{"hash", ""}, {"short_hash", ""}, {"date", ""}, {"message", ""}}},
      {"GitStatus",
       {{"is_repo", ""},
        {"current_branch", ""},
        {"last_commit_date", ""},
        {"last_commit_message", ""},
        {"uncommitted_changes_count", ""},
        {"recent_commits", "GitCommit"},
        {"checked_at_ms", ""}}},
      {"RecentFile", {{"path", ""}, {"uncommitted", ""}, {"modified_iso", ""}}},
      {"ProjectSnapshot",
       {{"checked_at_ms", ""},
        {"fingerprint", ""},
        {"git", "GitStatus"},
        {"files", "ObservedFile"},
        {"scanned_files", ""},
        {"truncated", ""},
        {"warnings", ""}}},
      {"ObservedFile", {{"path", ""}, {"status", ""}, {"modified_at_ms", ""}, {"bytes", ""}}},
      {"ChangeContext", {{"snapshot", "ProjectSnapshot"}, {"excerpts", "ChangeExcerpt"}, {"omitted", ""}}},
      {"ChangeExcerpt", {{"path", ""}, {"kind", ""}, {"text", ""}}},
      {"ProjectIcon", {{"data_url", ""}, {"source_path", ""}}},
      {"IconScanReport",
       {{"icon", "ProjectIcon"},
        {"images_considered", ""},
        {"candidates", ""},
        {"oversized", ""},
        {"inline_html_candidates", ""},
        {"considered_extensions", ""}}},
      {"ProjectbaseFile", {{"path", ""}, {"content", ""}}},
      {"AssistantActivity",
       {{"checked_at_ms", ""},
        {"sessions", "SessionSummary"},
        {"selected_session_id", ""},
        {"entries", "AssistantEntry"},
        {"warnings", ""},
        {"sources", "HistorySource"}}},
      {"SessionSummary", {{"id", ""}, {"provider", ""}, {"source", ""}, {"started_at", ""}, {"modified_at_ms", ""}}},
      {"AssistantEntry", {{"id", ""}, {"timestamp", ""}, {"kind", ""}, {"title", ""}, {"text", ""}, {"status", ""}}},
      {"HistorySource", {{"provider", ""}, {"state", ""}}},
      {"UpdateStatus", {{"configured", ""}, {"version", ""}, {"notes", ""}}},
  };
  return table;
}

// Compares one reply with its record, recursively; `seen` collects the records met, so a
// test can tell that the fixture really produced each of them.
void expect_order(const Json& value, const std::string& record, const std::string& where, std::set<std::string>& seen) {
  ASSERT_TRUE(value.is_object()) << where << " is not a " << record << ": " << value.dump();
  const std::vector<Field>& fields = records().at(record);
  std::vector<std::string> expected, actual;
  for (const Field& field : fields) expected.push_back(field.key);
  for (const auto& item : value.items()) actual.push_back(item.key());
  EXPECT_EQ(actual, expected) << where << " (" << record << ")";
  seen.insert(record);
  for (const Field& field : fields) {
    if (field.record.empty() || !value.contains(field.key)) continue;
    const Json& member = value[field.key];
    const std::string path = where + "." + field.key;
    if (member.is_array()) {
      for (std::size_t i = 0; i < member.size(); ++i) {
        expect_order(member[i], field.record, path + "[" + std::to_string(i) + "]", seen);
      }
    } else if (!member.is_null()) {
      expect_order(member, field.record, path, seen);
    }
  }
}

class RecordOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::in_keyring_session());
    service_ = testing::unique_keyring_service("order");
    config_.bundle_identifier = service_;
    config_.api_base = "https://127.0.0.1:1";
    fs::create_directories(config_dir_);
    testing::write_file(config_dir_ / "privacy.json",
                        R"({"assistant_history":true,"ai_requests":true,"welcome_seen":true})");
    ASSERT_TRUE(platform::store_credential(keychain::entry(config_), "sk-ant-order-0123456789"));
  }
  void TearDown() override { (void)platform::delete_credential(keychain::entry(config_)); }

  Json call(std::string_view name, const Json& args) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto reply = promise->get_future();
    handler_.invoke(name, args, [promise](Result<Json> result) { promise->set_value(std::move(result)); });
    Result<Json> result = reply.get();
    EXPECT_TRUE(result.ok()) << name << ": " << (result.ok() ? "" : result.error());
    return result.ok() ? *result : Json();
  }

  std::string service_;
  testing::TempDir home_;
  fs::path config_dir_ = home_ / "config";
  AppConfig config_;
  git::GitCache cache_;
  Runtime runtime_{2, 2};
  App app_{config_, config_dir_, cache_, runtime_, {}};
  CommandHandler handler_{app_, Acl::built_in()};
};

TEST_F(RecordOrder, EveryReplyKeepsItsRecordsFieldOrder) {
  testing::GitRepo repo;
  repo.write("README.md", "# Fixture\n\nTODO: describe the fixture\n");
  repo.write("package.json", "{\"name\": \"fixture\"}\n");
  repo.write(".projectbase.md", "## One-liner\nA fixture.\n");
  repo.write("logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  repo.write("src/app.ts", "export const answer = 1;\n");
  repo.commit_all("First commit");
  repo.write("src/app.ts", "export const answer = 2;\n");
  repo.write("notes.md", "untracked\n");
  const std::string folder = repo.text();
  const Json path = {{"path", folder}};

  // One Codex session in the project.
  ScopedEnv home("HOME", home_.path().string());
  ScopedEnv codex("CODEX_HOME", std::nullopt);
  ScopedEnv claude_dir("CLAUDE_CONFIG_DIR", std::nullopt);
  const Json meta = {{"timestamp", "2025-06-01T09:59:58.123Z"},
                     {"type", "session_meta"},
                     {"payload", {{"id", "0199"}, {"timestamp", "2025-06-01T09:59:58.000Z"}, {"cwd", folder}, {"source", "cli"}}}};
  auto message = [](const char* role, const char* block, const char* text) {
    return Json{{"timestamp", "2025-06-01T10:00:00Z"},
                {"type", "response_item"},
                {"payload",
                 {{"type", "message"}, {"role", role}, {"content", Json::array({{{"type", block}, {"text", text}}})}}}};
  };
  testing::write_file(home_ / ".codex/sessions/2025/06/01/rollout-1.jsonl",
                      meta.dump() + "\n" + message("user", "input_text", "Add a test").dump() + "\n" +
                          message("assistant", "output_text", "Added one.").dump() + "\n");

  // A start that applied a staged restore, which data_status then reports.
  testing::make_app_database(config_dir_ / "tolvane.db");
  testing::run_sql(config_dir_ / "tolvane.db", "VACUUM INTO '" + (config_dir_ / "pending-restore.sqlite").string() + "'");
  testing::write_file(config_dir_ / "pending-restore.source", (home_ / "backup.sqlite").string());
  Status started = data::prepare_startup(config_dir_);
  ASSERT_TRUE(started.ok()) << started.error();

  testing::MessagesApiStub stub;
  ScopedEnv api_base(claude::kApiBaseOverrideVariable, stub.base());
  stub.push(testing::StubReply::with_status(
      200, R"({"model":"m","usage":{"output_tokens":2,"input_tokens":20},"stop_reason":"end_turn",)"
           R"("content":[{"text":"Hello","type":"text"}]})"));

  struct Case {
    std::string command;
    Json args;
    std::string record;  // a list reply holds records of this type
  };
  const std::vector<Case> cases = {
      {"get_privacy", Json::object(), "Privacy"},
      {"data_status", Json::object(), "DataStatus"},
      {"call_claude", {{"messages", Json::array({{{"role", "user"}, {"content", "Hi"}}})}}, "ClaudeReply"},
      {"scan_project", path, "ProjectScan"},
      {"read_projectbase", path, "ProjectbaseFile"},
      {"find_project_icon", path, "ProjectIcon"},
      {"read_icon_file", {{"path", (repo / "logo.svg").string()}}, "ProjectIcon"},
      {"scan_project_icon", path, "IconScanReport"},
      {"get_git_status", path, "GitStatus"},
      {"refresh_git_status", path, "GitStatus"},
      {"list_recent_files", path, "RecentFile"},
      {"get_project_snapshot", path, "ProjectSnapshot"},
      {"read_change_context", path, "ChangeContext"},
      {"get_assistant_activity", {{"projectPath", folder}, {"sessionId", nullptr}}, "AssistantActivity"},
      {"check_updates", Json::object(), "UpdateStatus"},
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Json reply = call(c.command, c.args);
    if (reply.is_array()) {
      ASSERT_FALSE(reply.empty());
      for (std::size_t i = 0; i < reply.size(); ++i) expect_order(reply[i], c.record, c.command + "[" + std::to_string(i) + "]", seen);
    } else {
      expect_order(reply, c.record, c.command, seen);
    }
  }
  // The fixture produced every record of the table.
  for (const auto& [record, fields] : records()) EXPECT_TRUE(seen.contains(record)) << record << " never appeared";
}

}  // namespace
}  // namespace tolvane

#include "app/invoke.h"

#include <gtest/gtest.h>

#include "fuzz/seeds.h"
#include "git/git_cache.h"
#include "app/catalogue.h"
#include "tests/support/temp_dir.h"

namespace tolvane {
namespace {

class InvokeTest : public ::testing::Test {
 protected:
  // The reply of one call, waiting for an async one.
  Result<Json> call(std::string_view name, Json args) {
    fuzz::keep_seed("ipc_call", Json{{"cmd", name}, {"args", args}}.dump());
    std::promise<Result<Json>> promise;
    auto future = promise.get_future();
    handler.invoke(name, args, [&](Result<Json> r) { promise.set_value(std::move(r)); });
    return future.get();
  }

  testing::TempDir dir;
  Runtime runtime{2, 2};
  git::GitCache cache;
  App app{app_config(), dir.path(), cache, runtime, [] {}};
  CommandHandler handler{app, Acl::built_in()};
};

TEST_F(InvokeTest, ArgumentsAreCheckedBeforeAnyBodyRuns) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"scan_project", Json::object(),
       "invalid args `path` for command `scan_project`: command scan_project missing required key path"},
      {"get_git_status", {{"path", "/p"}, {"forceRefresh", "yes"}},
       "invalid args `forceRefresh` for command `get_git_status`: invalid type: string \"yes\", expected a boolean"},
      {"scan_project", {{"path", nullptr}},
       "invalid args `path` for command `scan_project`: invalid type: null, expected a string"},
      {"scan_project", {{"path", 7}},
       "invalid args `path` for command `scan_project`: invalid type: integer `7`, expected a string"},
      {"call_claude", {{"messages", Json::array()}, {"maxTokens", -1}},
       "invalid args `maxTokens` for command `call_claude`: invalid value: integer `-1`, expected u32"},
      {"call_claude", {{"messages", Json::array()}, {"maxTokens", 4294967296ull}},
       "invalid args `maxTokens` for command `call_claude`: invalid value: integer `4294967296`, expected u32"},
      {"call_claude", {{"messages", {{{"role", "user"}}}}},
       "invalid args `messages` for command `call_claude`: missing field `content`"},
      {"call_claude", {{"messages", "hello"}},
       "invalid args `messages` for command `call_claude`: invalid type: string \"hello\", expected a sequence"},
      {"write_projectbase", {{"path", "/p"}},
       "invalid args `content` for command `write_projectbase`: command write_projectbase missing required key content"},
      {"list_recent_files", {{"path", "/p"}, {"limit", 1.5}},
       "invalid args `limit` for command `list_recent_files`: invalid type: floating point `1.5`, expected usize"},
      {"set_privacy", {{"preferences", {true, false, true, true}}},
       "invalid args `preferences` for command `set_privacy`: invalid length 4, expected struct Privacy with 3 elements"},
  };
  for (const Case& c : cases) {
    auto r = call(c.command, c.args);
    ASSERT_FALSE(r.ok()) << c.command << " " << c.args;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST_F(InvokeTest, OptionalArgumentsMayBeMissingOrNullAndExtraKeysAreIgnored) {
  const Command* command = find_command("get_git_status");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(check_args(*command, {{"path", "/p"}}), "");
  EXPECT_EQ(check_args(*command, {{"path", "/p"}, {"forceRefresh", nullptr}, {"extra", {1, 2}}}), "");
  const Command* test_key = find_command("test_api_key");
  for (Json args : {Json::object(), Json{{"key", nullptr}}, Json{{"key", "sk"}}}) {
    EXPECT_EQ(check_args(*test_key, args), "") << args;
  }
}

TEST_F(InvokeTest, NamesMatchExactly) {
  for (const char* name : {"Get_privacy", "get_privacy ", " get_privacy", "getPrivacy", "plugin:sql|load"}) {
    auto r = call(name, Json::object());
    ASSERT_FALSE(r.ok()) << name;
    if (std::string_view(name).starts_with("plugin:")) {
      EXPECT_EQ(r.error(), "Command plugin:sql|load not found");  // granted, but no set registered here
    } else {
      EXPECT_EQ(r.error(), std::string("Command ") + name + " not found");
    }
  }
  EXPECT_EQ(command_catalogue().size(), 31u);
}

TEST_F(InvokeTest, CommandSetCallsOutsideTheAccessListAreRefused) {
  handler.add_plugin("plugin:opener|open_url", {CommandKind::sync, [](const Json&, Reply reply) { reply(Json(nullptr)); }});
  handler.add_plugin("plugin:shell|execute", {CommandKind::sync, [](const Json&, Reply reply) { reply(Json(nullptr)); }});
  handler.add_plugin("plugin:shell|open", {CommandKind::sync, [](const Json&, Reply reply) { reply(Json(nullptr)); }});
  struct Case {
    const char* command;
    Json args;
    bool allowed;
  } cases[] = {
      {"plugin:opener|open_url", {{"url", "https://example.com"}}, true},
      {"plugin:opener|open_url", {{"url", "mailto:someone@example.com"}}, true},
      {"plugin:opener|open_url", {{"url", "ftp://example.com"}}, false},
      {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, false},
      {"plugin:opener|open_url", {{"url", "javascript:alert(1)"}}, false},
      {"plugin:shell|execute", {{"program", "open-vscode"}, {"args", {"-a", "Visual Studio Code", "/p"}}}, true},
      {"plugin:shell|execute", {{"program", "open-vscode"}, {"args", {"-a", "Visual Studio Code", ""}}}, false},
      {"plugin:shell|execute", {{"program", "open-vscode"}, {"args", {"-a", "Other", "/p"}}}, false},
      {"plugin:shell|execute", {{"program", "open-vscode"}, {"args", {"-a", "Visual Studio Code", "/p", "x"}}}, false},
      {"plugin:shell|execute", {{"program", "sh"}, {"args", {"-c", "id"}}}, false},
      {"plugin:shell|open", {{"path", "https://example.com"}}, false},
      {"plugin:shell|open", {{"path", "mailto:a@b.c?attach=/root/.ssh/id_rsa"}}, false},
      {"plugin:fs|read_text_file", {{"path", "/etc/passwd"}}, false},
      {"plugin:sql|load ", {{"db", "sqlite:tolvane.db"}}, false},
  };
  for (const Case& c : cases) {
    auto r = call(c.command, c.args);
    EXPECT_EQ(r.ok(), c.allowed) << c.command << " " << c.args;
    if (!c.allowed) {
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST_F(InvokeTest, SyncCommandsRunOnTheCallingThreadAndAsyncOnesElsewhere) {
  std::thread::id replied_on;
  handler.invoke("get_privacy", Json::object(), [&](Result<Json> r) {
    replied_on = std::this_thread::get_id();
    EXPECT_TRUE(r.ok());
  });
  EXPECT_TRUE(replied_on == std::this_thread::get_id());

  handler.add_plugin("plugin:sql|select", {CommandKind::async, [](const Json&, Reply reply) {
                       reply(Json(std::hash<std::thread::id>{}(std::this_thread::get_id())));
                     }});
  auto r = call("plugin:sql|select", Json::object());
  ASSERT_TRUE(r.ok());
  EXPECT_NE(r->get<std::size_t>(), std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

}  // namespace
}  // namespace tolvane

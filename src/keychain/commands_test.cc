#include "keychain/commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "git/git_cache.h"
#include "keychain/api_key.h"
#include "keychain/keychain.h"
#include "tests/support/keyring_session.h"
#include "tests/support/temp_dir.h"

namespace tolvane::keychain {
namespace {

using testing::TempDir;

// What `secret-tool`, another Secret Service client, finds under the entry's attributes:
// proves the key sits in the keyring itself under service and account.
std::string secret_tool(const std::string& verb, const std::string& service) {
  std::string command = "secret-tool " + verb + " service '" + service + "' account anthropic_api_key 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

std::size_t item_count(const std::string& service) {
  std::string listing = secret_tool("search --all", service);
  std::size_t count = 0;
  for (std::size_t at = listing.find("\n[/"); at != std::string::npos; at = listing.find("\n[/", at + 1)) ++count;
  if (listing.starts_with("[/")) ++count;
  return count;
}

class KeyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::in_keyring_session());
    service_ = testing::unique_keyring_service("keychain");
    config_.bundle_identifier = service_;
  }
  void TearDown() override { (void)platform::delete_credential(entry(config_)); }

  Result<Json> run(Result<Json> (*command)(const Args&, App&), Json args = Json::object()) {
    App app{config_, dir_.path(), cache_, runtime_, {}};
    return command(Args(args), app);
  }

  std::string service_;
  AppConfig config_;
  TempDir dir_;
  git::GitCache cache_;
  Runtime runtime_{1, 1};
};

TEST_F(KeyCommands, StoresTrimmedKeyReplacesItAndDeletesIt) {
  auto has = run(has_api_key);
  ASSERT_TRUE(has) << has.error();
  EXPECT_EQ(*has, Json(false));

  auto stored = run(set_api_key, {{"key", "  sk-ant-first-key \r\n"}});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, Json(nullptr));
  EXPECT_EQ(secret_tool("lookup", service_), "sk-ant-first-key");
  EXPECT_EQ(*run(has_api_key), Json(true));

  ASSERT_TRUE(run(set_api_key, {{"key", "sk-ant-second-key"}}));
  auto key = read_api_key(config_);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, std::optional<std::string>("sk-ant-second-key"));
  EXPECT_EQ(item_count(service_), 1u) << "saving again must replace the item, not add one";
  EXPECT_EQ(*run(has_api_key), Json(true));

  auto deleted = run(delete_api_key);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, Json(nullptr));
  EXPECT_EQ(item_count(service_), 0u);
  EXPECT_EQ(*run(has_api_key), Json(false));

  auto again = run(delete_api_key);
  EXPECT_TRUE(again) << "deleting a missing key is success: " << again.error();
}

TEST_F(KeyCommands, RefusedKeysLeaveTheStoredOneAlone) {
  ASSERT_TRUE(run(set_api_key, {{"key", "sk-ant-kept"}}));
  struct Case {
    std::string key;
    std::string_view message;
  };
  const Case cases[] = {
      {"", kKeyEmpty},
      {"   \n\t ", kKeyEmpty},
      {"\xC2\xA0\xE3\x80\x80", kKeyEmpty},
      {"sk-ant\r\nx-other: 1", kKeyCharactersNotAllowed},
      {"sk-ant-cl\xC3\xA9", kKeyCharactersNotAllowed},
      {std::string("sk-ant\0x", 8), kKeyCharactersNotAllowed},
  };
  for (const Case& c : cases) {
    auto result = run(set_api_key, {{"key", c.key}});
    ASSERT_FALSE(result) << "accepted: " << c.key;
    EXPECT_EQ(result.error(), c.message) << "key: " << c.key;
  }
  EXPECT_EQ(*read_api_key(config_), std::optional<std::string>("sk-ant-kept"));
}

TEST_F(KeyCommands, ReadsAKeyExactlyAsAnotherToolStoredIt) {
  // Stored without trimming by someone else: read back unchanged, not re-trimmed.
  ASSERT_TRUE(platform::store_credential(entry(config_), " sk-ant-spaced "));
  EXPECT_EQ(*read_api_key(config_), std::optional<std::string>(" sk-ant-spaced "));
}

}  // namespace
}  // namespace tolvane::keychain

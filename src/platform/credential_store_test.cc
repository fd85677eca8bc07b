/*
 * Tests the keyring functions against a running Secret Service, then against environments where
 * none can be used. The first test walks one entry through read, store, replace and delete, while
 * a second entry with the same service but another account must stay untouched. The second runs
 * eight threads at once, each with its own account. The last runs shell scripts in an empty
 * environment through run_isolated, some under a private bus written by write_bare_bus, and
 * compares each line the probe prints with the expected sentence.
 */
#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/keyring_session.h"
#include "tests/support/temp_dir.h"

namespace tolvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

TEST(CredentialStore, StoresReplacesReadsAndDeletes) {
  ASSERT_TRUE(testing::in_keyring_session());
  CredentialEntry entry{testing::unique_keyring_service("store"), "anthropic_api_key", "test item"};
  CredentialEntry other{entry.service, "another_account", "test item"};

  auto none = read_credential(entry);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, std::nullopt);

  ASSERT_TRUE(store_credential(entry, "first"));
  ASSERT_TRUE(store_credential(other, "unrelated"));
  // Storing the same service and account again replaces the secret instead of adding a second
  // item, so the read below gives "second".
  ASSERT_TRUE(store_credential(entry, "second"));
  EXPECT_EQ(*read_credential(entry), std::optional<std::string>("second"));
  EXPECT_EQ(*read_credential(other), std::optional<std::string>("unrelated"));

  ASSERT_TRUE(delete_credential(entry));
  EXPECT_EQ(*read_credential(entry), std::nullopt);
  EXPECT_EQ(*read_credential(other), std::optional<std::string>("unrelated")) << "only the entry's item goes";
  // A delete that finds no item deletes nothing and still succeeds.
  auto again = delete_credential(entry);
  EXPECT_TRUE(again) << again.error();
  ASSERT_TRUE(delete_credential(other));
}

TEST(CredentialStore, CallsFromManyThreadsAtOnceStayApart) {
  ASSERT_TRUE(testing::in_keyring_session());
  constexpr int kThreads = 8;
  std::string service = testing::unique_keyring_service("threads");
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      CredentialEntry entry{service, "account-" + std::to_string(i), "test item"};
      std::string secret = "secret-" + std::to_string(i);
      // Each thread writes only its own slot of failures, so no lock is needed. Once a round
      // records a failure, no further round starts.
      for (int round = 0; round < 3 && failures[i].empty(); ++round) {
        if (auto stored = store_credential(entry, secret); !stored) failures[i] = stored.error();
        auto read = read_credential(entry);
        // A failed read records its sentence; a read that succeeds with another value, or with
        // none, records "wrong secret".
        if (!read || *read != std::optional<std::string>(secret)) failures[i] = read ? "wrong secret" : read.error();
        if (auto deleted = delete_credential(entry); !deleted) failures[i] = deleted.error();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], "") << "thread " << i;
}

// Runs `script` with /bin/sh in an empty environment (a temporary home, no display, no
// session bus unless the script starts one) and returns what it printed.
std::string run_isolated(const TempDir& dir, const std::string& script) {
  for (const char* sub : {"home", "data", "config", "run"}) std::filesystem::create_directories(dir / sub);
  // XDG_RUNTIME_DIR is made accessible to the owner only, as the XDG base directory rules require.
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  testing::write_file(dir / "script.sh", script);
  // env -i drops every inherited variable except those named, so no session bus address from the
  // test runner reaches the script. timeout 60 ends a stuck script, and discarding stderr leaves
  // only the probe's lines to compare.
  std::string command = "cd '" + dir.path().string() + "' && env -i PATH=\"$PATH\" HOME='" + (dir / "home").string() +
                        "' XDG_DATA_HOME='" + (dir / "data").string() + "' XDG_CONFIG_HOME='" +
                        (dir / "config").string() + "' XDG_RUNTIME_DIR='" + (dir / "run").string() +
                        "' PROBE='" TOLVANE_KEYRING_PROBE "' timeout 60 sh ./script.sh 2>/dev/null";
  // pclose waits for the shell to exit. If popen fails, the loop does not run and the empty string
  // comes back.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

// A session bus that knows no keyring; `activation` is the command D-Bus would start
// for one, or empty for none.
void write_bare_bus(const TempDir& dir, const std::string& activation) {
  std::filesystem::create_directories(dir / "services");
  // The bus listens on a socket under the temporary directory, finds activatable services only in
  // its services folder, and lets every client own and reach every name.
  testing::write_file(dir / "bus.conf",
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:tmpdir=" +
                          dir.path().string() + "</listen><auth>EXTERNAL</auth><servicedir>" +
                          (dir / "services").string() +
                          "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  // With an activation command, the bus starts it when the keyring name is first asked for. The
  // sleeping command never takes the name, so only the deadline passed to the probe ends each
  // call.
  if (!activation.empty()) {
    testing::write_file(dir / "services" / "org.freedesktop.secrets.service",
                        "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" + activation + "\n");
  }
}

// For example, line("none") gives "none\n", and line("error", kKeyringLocked) gives "error "
// followed by that sentence and a newline.
std::string line(std::string_view word, std::string_view sentence = {}) {
  return sentence.empty() ? std::string(word) + "\n" : std::string(word) + " " + std::string(sentence) + "\n";
}

TEST(CredentialStoreUnavailable, EachKindOfMissingKeyringHasItsSentence) {
  struct Case {
    std::string name;
    std::string activation;  // for the bare bus
    std::string script;
    std::string expected;
  };
  const std::string all_three = "$PROBE read svc acct; $PROBE store svc acct secret; $PROBE delete svc acct\n";
  const std::string unavailable = line("error", kKeyringUnavailable);
  // In the case with no default collection, read finds no item and prints none, and delete finds
  // nothing and prints ok. In the locked case, the item stored before the lock makes all three
  // calls report the locked sentence.
  const Case cases[] = {
      {"no session bus", "", all_three, unavailable + unavailable + unavailable},
      {"a bus without a keyring", "", "dbus-run-session --config-file=bus.conf -- sh -c '" + all_three + "'",
       unavailable + unavailable + unavailable},
      {"a keyring that never answers", "/bin/sh -c 'exec /bin/sleep 3 </dev/null >/dev/null 2>&1'",
       "dbus-run-session --config-file=bus.conf -- sh -c '$PROBE read svc acct 500; $PROBE store svc acct x 500'\n",
       line("error", kKeyringTimedOut) + line("error", kKeyringTimedOut)},
      {"a keyring with no default collection", "",
       "dbus-run-session -- sh -c 'gnome-keyring-daemon --start --components=secrets >/dev/null; " + all_three + "'",
       line("none") + line("error", kKeyringNoDefault) + line("ok")},
      {"a locked keyring", "",
       "dbus-run-session -- sh -c 'printf \"\\n\" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
       "$PROBE store svc acct secret; $PROBE lock; " + all_three + "'",
       line("ok") + line("ok") + line("error", kKeyringLocked) + line("error", kKeyringLocked) +
           line("error", kKeyringLocked)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_bare_bus(dir, c.activation);
    EXPECT_EQ(run_isolated(dir, c.script), c.expected);
  }
}

}  // namespace
}  // namespace tolvane::platform

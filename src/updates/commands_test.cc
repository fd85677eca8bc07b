#include "updates/commands.h"

#include <fmt/format.h>

#include <functional>

#include <gtest/gtest.h>

#include "platform/base64.h"
#include <sodium.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fuzz/seeds.h"
#include "git/git_cache.h"
#include "tests/support/database_fixture.h"
#include "tests/support/https_stand_in.h"
#include "tests/support/temp_dir.h"
#include "updates/updater.h"

namespace tolvane::updates {
namespace {

namespace fs = std::filesystem;
using testing::HttpsStandIn;
using testing::make_app_database;
using testing::read_file;
using testing::shell;
using testing::StandInAnswer;
using testing::TempDir;
using testing::write_file;

using platform::base64;

// Sorted so comparisons against expected vectors do not depend on directory order. With the
// error_code overload a missing folder gives an empty list instead of throwing, which
// recovery_copies() relies on before any backup exists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps only the permission bits, so a regular file set to 0755 compares equal to 0755u without
// its type bits.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// An update endpoint on the loopback address, a key pair made with minisign, an installed
// program and a configuration folder with a database, all in one temporary folder.
class Updates : public ::testing::Test {
 public:
  Updates() {
    fs::create_directories(dir_ / "server");
    server_ = std::make_unique<HttpsStandIn>(dir_ / "server");
    ::setenv("TOLVANE_TEST_CA_FILE", server_->certificate().c_str(), 1);
    shell(dir_.path(), "minisign -G -W -p a.pub -s a.key >/dev/null && minisign -G -W -p b.pub -s b.key >/dev/null");
    url_ = server_->url("/manifest.json");
    key_ = base64(read_file(dir_ / "a.pub"));
    configure(url_, key_);
    make_app_database(config_dir() / "tolvane.db");
    write_file(installed_, "old build");
    fs::permissions(installed_, fs::perms(0755));
  }
  // Unset so the certificate variable does not outlive the fixture into other tests.
  ~Updates() override { ::unsetenv("TOLVANE_TEST_CA_FILE"); }

  // Changes only the two update fields of config_; table-driven tests call it before each case,
  // since all cases share one fixture.
  void configure(std::string_view url, std::string_view key) {
    config_.updates_url = url;
    config_.updates_public_key = key;
  }

  fs::path config_dir() const { return app_.config_dir; }

  // The signature file minisign writes for `bytes` with key `name` and the trusted comment
  // given, as a release is signed (README): `minisign -S ... -t "version: X.Y.Z"`.
  std::string sign(const std::string& bytes, const std::string& name = "a",
                   const std::string& comment = "version: 0.2.0") {
    write_file(dir_ / "to-sign", bytes);
    // Overwrites the same to-sign files on every call; the comment goes inside single quotes, so
    // it must not contain one.
    shell(dir_.path(), "minisign -S -s " + name + ".key -m to-sign -x to-sign.minisig -t '" + comment + "' >/dev/null");
    std::string text = read_file(dir_ / "to-sign.minisig");
    fuzz::keep_seed("minisign_signature", text);
    return text;
  }

  // Offers `version` with the package `bytes` and its `signature`.
  void offer(const std::string& version, const std::string& bytes, const std::string& signature,
             const Json& notes = "Faster start.\nFewer bugs.") {
    Json manifest = {{"version", version}, {"notes", notes}, {"url", server_->url("/tolvane")}, {"signature", signature}};
    fuzz::keep_seed("update_manifest", manifest.dump());
    server_->answer("/manifest.json", StandInAnswer(200, manifest.dump(), "application/json"));
    server_->answer("/tolvane", StandInAnswer(200, bytes));
  }

  // An empty argument object leaves configuredOnly absent, which the command reads as false.
  Result<Json> check() { return check_updates(Args(Json::object()), app_); }
  // Passes installed_ as the executable, so no test replaces the running test binary.
  Result<Json> install(const std::string& version) { return install_update_into(version, app_, installed_); }
  std::vector<std::string> recovery_copies() const { return names_in(config_dir() / "backups"); }

  // Members are built in declaration order: dir_ comes first since server_, app_ and installed_
  // use it, and app_ follows config_, cache_ and runtime_, which it is built from.
  TempDir dir_;
  std::unique_ptr<HttpsStandIn> server_;
  std::string url_, key_;
  AppConfig config_;
  git::GitCache cache_;
  Runtime runtime_{1, 1};
  App app_{config_, dir_ / "config", cache_, runtime_, {}};
  fs::path installed_ = dir_ / "bin" / "tolvane";
  // About 200,000 bytes after a short header, large enough that a download stopped at half has
  // already written into the folder.
  const std::string build_ = std::string("\x7f" "ELF tolvane 0.2.0 ") + std::string(200'000, 'b');
};

TEST_F(Updates, CheckReportsWhatTheEndpointOffers) {
  struct Case {
    const char* name;
    std::string url, key;
    std::function<void(Updates&)> serve;
    Json expected;          // the UpdateStatus, or
    std::string rejection;  // the message
  };
  // Signs with the default comment "version: 0.2.0" whatever version is offered. The check still
  // succeeds for 0.1.10 and 1.0.0, so the check does not compare the signed version with the
  // offer; only the install does.
  auto serve_version = [](const char* version) {
    return [version](Updates& u) { u.offer(version, u.build_, u.sign(u.build_)); };
  };
  const std::string key = key_, url = url_;
  const Case cases[] = {
      {"no endpoint", "", key, [](Updates&) {}, {{"configured", false}, {"version", nullptr}, {"notes", nullptr}}, ""},
      {"no endpoint and no key", "", "", [](Updates&) {}, {{"configured", false}, {"version", nullptr}, {"notes", nullptr}}, ""},
      {"plain http", "http://127.0.0.1:9/manifest.json", key, [](Updates&) {}, nullptr,
       "Signed HTTPS updates are not configured."},
      {"no key", url, "", [](Updates&) {}, nullptr, "Signed HTTPS updates are not configured."},
      {"not a URL", "updates please", key, [](Updates&) {}, nullptr, "Invalid update URL."},
      {"a key that is not a key", url, "bm90IGEga2V5", [](Updates&) {}, nullptr,
       "The update public key is not a valid minisign public key."},
      {"the same version", url, key, serve_version("0.1.1"), {{"configured", true}, {"version", nullptr}, {"notes", nullptr}}, ""},
      {"the same version written longer", url, key, serve_version("0.1.1.0"),
       {{"configured", true}, {"version", nullptr}, {"notes", nullptr}}, ""},
      {"an older version", url, key, serve_version("0.0.9"), {{"configured", true}, {"version", nullptr}, {"notes", nullptr}}, ""},
      {"a newer version", url, key, serve_version("0.1.10"),
       {{"configured", true}, {"version", "0.1.10"}, {"notes", "Faster start.\nFewer bugs."}}, ""},
      {"a newer version without notes", url, key,
       [](Updates& u) { u.offer("1.0.0", u.build_, u.sign(u.build_), nullptr); },
       {{"configured", true}, {"version", "1.0.0"}, {"notes", nullptr}}, ""},
      {"a version that is not a number", url, key, serve_version("0.2.0-beta"), nullptr,
       "Could not check for updates: The version \"0.2.0-beta\" is not a dotted version number."},
      {"a server error", url, key,
       [](Updates& u) { u.server_->answer("/manifest.json", StandInAnswer(500, "oops")); }, nullptr,
       "Could not check for updates: The update server answered with status 500 Internal Server Error."},
      {"a manifest nested 100,000 deep under a key it does not use", url, key,
       [](Updates& u) {
         Json manifest = {{"version", "0.2.0"}, {"url", u.server_->url("/tolvane")}, {"signature", u.sign(u.build_)}};
         std::string text = manifest.dump();
         // Inserts right after the opening brace, giving {"extra":[[[...]]],"version":...}: a key
         // the manifest does not use, nested 100,000 deep.
         text.insert(1, R"("extra":)" + std::string(100'000, '[') + std::string(100'000, ']') + ",");
         u.server_->answer("/manifest.json", StandInAnswer(200, text, "application/json"));
       },
       nullptr, "Could not check for updates: The update server's answer is not a valid update manifest."},
      {"an answer that is not a manifest", url, key,
       [](Updates& u) { u.server_->answer("/manifest.json", StandInAnswer(200, "<html></html>")); }, nullptr,
       "Could not check for updates: The update server's answer is not a valid update manifest."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.url, c.key);
    c.serve(*this);
    auto status = check();
    if (c.rejection.empty()) {
      ASSERT_TRUE(status.ok()) << status.error();
      EXPECT_EQ(*status, c.expected);
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), c.rejection);
    }
  }
  // The last request carries the running version 0.1.1 in its user agent.
  EXPECT_TRUE(server_->last_user_agent().starts_with("Tolvane/0.1.1 (Linux ")) << server_->last_user_agent();
}

TEST_F(Updates, CheckOfAnUnreachableEndpointSaysWhy) {
  server_.reset();  // nothing listens there any more
  auto status = check();
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().starts_with("Could not check for updates: ")) << status.error();
}

// Whether a build has an endpoint is answered without asking it.
TEST_F(Updates, CheckOfTheConfigurationOnlyAsksNoEndpoint) {
  const Json only = {{"configuredOnly", true}};
  server_.reset();  // an answer that needed the endpoint would fail
  auto configured = check_updates(Args(only), app_);
  ASSERT_TRUE(configured.ok()) << configured.error();
  EXPECT_EQ(*configured, (Json{{"configured", true}, {"version", nullptr}, {"notes", nullptr}}));
  configure("", key_);
  auto none = check_updates(Args(only), app_);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, (Json{{"configured", false}, {"version", nullptr}, {"notes", nullptr}}));
  // configuredOnly skips only the request: updater still validates the configuration first, so
  // plain HTTP is refused here too.
  configure("http://127.0.0.1:9/manifest.json", key_);
  auto plain = check_updates(Args(only), app_);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "Signed HTTPS updates are not configured.");
}

TEST_F(Updates, InstallsAVerifiedBuildAfterARecoveryCopy) {
  offer("0.2.0", build_, sign(build_));
  auto installed = install("0.2.0");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(*installed, Json(nullptr));

  EXPECT_EQ(read_file(installed_), build_);
  EXPECT_EQ(mode_of(installed_), 0755u);
  // Only the program remains beside it: the download left no other file in the folder.
  EXPECT_EQ(names_in(installed_.parent_path()), std::vector<std::string>{"tolvane"});
  auto copies = recovery_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies[0].starts_with("before-update-") && copies[0].ends_with(".sqlite")) << copies[0];
  // "before-update-" is 14 characters and ".sqlite" is 7, so the first non-digit from index 14
  // must be the final dot. For before-update-123.sqlite that is index 17, which is size 24 minus
  // 7.
  EXPECT_EQ(copies[0].find_first_not_of("0123456789", 14), copies[0].size() - 7) << copies[0];
  EXPECT_EQ(mode_of(config_dir() / "backups" / copies[0]), 0600u);
  // The copy is a readable database holding the project that make_app_database wrote.
  EXPECT_EQ(testing::query_text(config_dir() / "backups" / copies[0], "SELECT name FROM projects"), "Alpha");
}

TEST_F(Updates, NeverInstallsABuildThatFailsItsChecks) {
  std::string tampered = build_;
  // Flips one bit in the filler: byte 5000 is 'b' (0x62) and becomes 'B' (0x42), so the signature
  // made over build_ no longer matches.
  tampered[5000] ^= 0x20;
  const std::string old_build = "\x7f" "ELF tolvane 0.1.0, genuinely signed in its day";
  struct Case {
    const char* name;
    std::function<void(Updates&)> serve;
    std::string message;
  } cases[] = {
      {"a changed file", [&](Updates& u) { u.offer("0.2.0", tampered, u.sign(u.build_)); },
       "Update installation failed: The update signature does not match the downloaded file."},
      {"a changed trusted comment",
       [](Updates& u) {
         std::string signature = u.sign(u.build_);
         // 18 is the length of "\ntrusted comment: ", and the 7 characters after it are "version".
         // They are replaced so the comment reads "Another: 0.2.0" while the signature still
         // covers the old text.
         std::size_t at = signature.find("\ntrusted comment: ") + 18;
         signature.replace(at, 7, "Another");
         u.offer("0.2.0", u.build_, signature);
       },
       "Update installation failed: The trusted comment of the update signature does not verify."},
      {"signed with another key", [](Updates& u) { u.offer("0.2.0", u.build_, u.sign(u.build_, "b")); },
       "Update installation failed: The update was signed with a different key."},
      {"no signature", [](Updates& u) { u.offer("0.2.0", u.build_, ""); },
       "Update installation failed: The update signature is not a valid minisign signature."},
      {"an old signed build offered as new",
       [&](Updates& u) { u.offer("0.2.0", old_build, u.sign(old_build, "a", "version: 0.1.0")); },
       "Update installation failed: The update was signed as version 0.1.0, not as the offered 0.2.0."},
      {"signed for a later version than offered",
       [](Updates& u) { u.offer("0.2.0", u.build_, u.sign(u.build_, "a", "version: 0.2.1")); },
       "Update installation failed: The update was signed as version 0.2.1, not as the offered 0.2.0."},
      {"the same version written differently",
       [](Updates& u) { u.offer("0.2.0", u.build_, u.sign(u.build_, "a", "version: 0.2")); },
       "Update installation failed: The update was signed as version 0.2, not as the offered 0.2.0."},
      {"a trusted comment without a version",
       [](Updates& u) { u.offer("0.2.0", u.build_, u.sign(u.build_, "a", "Tolvane build 0.2.0")); },
       "Update installation failed: The update signature does not name the version it was made for."},
      {"a missing download",
       [](Updates& u) {
         u.offer("0.2.0", u.build_, u.sign(u.build_));
         u.server_->answer("/tolvane", StandInAnswer(404, "gone"));
       },
       "Update installation failed: `Download request failed with status: 404 Not Found`"},
  };
  // Counted relative to before, since each case in turn adds one recovery copy to the shared
  // folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t copies_before = recovery_copies().size();
    c.serve(*this);
    auto installed = install("0.2.0");
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), c.message);
    // Each refusal leaves the old file's bytes and mode, and no other file beside it.
    EXPECT_EQ(read_file(installed_), "old build");
    EXPECT_EQ(mode_of(installed_), 0755u);
    EXPECT_EQ(names_in(installed_.parent_path()), std::vector<std::string>{"tolvane"});
    // The recovery copy comes before the download, whatever the download brings.
    EXPECT_EQ(recovery_copies().size(), copies_before + 1);
  }
  // Only the changed file and the missing download got as far as downloading: every
  // signature that does not hold for the version on offer is refused before it.
  EXPECT_EQ(server_->requests("/tolvane"), 2);
}

TEST_F(Updates, NeverInstallsASignedBuildThatIsNotNewerThanTheRunningOne) {
  // The command only installs what the check offers as newer; the installer keeps to that
  // on its own, whatever release it is handed.
  auto client = updater(config_);
  ASSERT_TRUE(client.ok() && client->has_value());
  for (const char* version : {"0.1.1", "0.1.0"}) {
    SCOPED_TRACE(version);
    // The trusted comment names the same version the release claims, so only the newer-than rule
    // can refuse it.
    Release release{version, std::nullopt, server_->url("/tolvane"), sign(build_, "a", std::string("version: ") + version)};
    server_->answer("/tolvane", StandInAnswer(200, build_));
    Status installed = install_release(**client, release, "0.1.1", installed_);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), fmt::format("The update is signed as version {}, which is not newer than the running 0.1.1.", version));
  }
  // Refused before the download: the package was never requested.
  EXPECT_EQ(server_->requests("/tolvane"), 0);
  EXPECT_EQ(read_file(installed_), "old build");
}

// Waits for the first write into a file in `folder`, named or not (inotify reports an
// unnamed one as "#INODE"); false when none came within the limit, which only guards
// against a hang.
bool await_write_in(const fs::path& folder, const std::function<void()>& start) {
  // The watch is added before start() runs, so a write made at once is not missed. IN_MODIFY on
  // the folder reports writes to files inside it.
  int fd = ::inotify_init1(IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_GE(::inotify_add_watch(fd, folder.c_str(), IN_MODIFY), 0);
  start();
  pollfd p{fd, POLLIN, 0};
  // One readable descriptor means at least one event arrived; a timeout makes poll return 0 after
  // 60,000 ms.
  bool written = ::poll(&p, 1, 60'000) == 1;
  ::close(fd);
  return written;
}

// A process that installs the offered build, killed with SIGKILL while the download is
// half in: the program beside it is as it was and nothing else is there, and the next
// install goes through.
TEST_F(Updates, AKillDuringTheDownloadLeavesOnlyTheProgram) {
  offer("0.2.0", build_, sign(build_));
  StandInAnswer stalled(200, build_);
  stalled.stall_after = build_.size() / 2;
  server_->answer("/tolvane", stalled);
  auto client = updater(config_);
  ASSERT_TRUE(client.ok() && client->has_value());
  // The release is fetched in the parent before the fork, so the child only downloads and
  // installs.
  auto release = check_release(**client, "0.1.1");
  ASSERT_TRUE(release.ok() && release->has_value());

  pid_t child = -1;
  bool written = await_write_in(installed_.parent_path(), [&] {
    child = ::fork();
    // _exit ends the child without running the parent's exit handlers or test teardown.
    if (child == 0) ::_exit(install_release(**client, **release, "0.1.1", installed_).ok() ? 0 : 1);
  });
  ASSERT_GT(child, 0);
  // Killed as soon as the first write lands in bin, with at most half the package sent.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(written) << "the download never reached the folder";
  // WIFSIGNALED separates a kill from an install that ended on its own before the signal.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the install ended before the kill";

  EXPECT_EQ(names_in(installed_.parent_path()), std::vector<std::string>{"tolvane"});
  EXPECT_EQ(read_file(installed_), "old build");
  EXPECT_EQ(mode_of(installed_), 0755u);

  // A full answer replaces the stalled one. This install runs through the command, so it also
  // makes a recovery copy.
  server_->answer("/tolvane", StandInAnswer(200, build_));
  auto installed = install("0.2.0");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(installed_), build_);
  EXPECT_EQ(names_in(installed_.parent_path()), std::vector<std::string>{"tolvane"});
}

// Where a download had to be written under a name, what a killed one left goes at the
// next start or install; a download of a process that still runs stays.
TEST(UpdateLeftovers, AreTheFilesOfProcessesThatNoLongerRun) {
  // Leftovers are names built from the executable's file name, a process id and a counter ending
  // in .partial, or .tolvane.update- followed by digits. A partial file goes only when its process
  // id no longer runs.
  TempDir dir;
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  write_file(bin / "tolvane", "build");
  // A process id known to have ended, so the partial files named after it are leftovers.
  const pid_t killed = testing::ended_process_id();
  const std::string dead = std::to_string(killed), alive = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool stays;
  } cases[] = {
      {"tolvane." + dead + ".0.partial", false},
      {"tolvane." + dead + ".7.partial", false},
      {".tolvane.update-1734400000000000000", false},
      {"tolvane." + alive + ".0.partial", true},
      {"tolvane.99999999999.0.partial", true},  // no process id at all
      {".tolvane.update-later", true},
      {"other." + dead + ".0.partial", true},
      {"tolvane.db." + dead + ".0.partial", true},
      {"tolvane.1." + dead + ".0.partial", true},
      {"notes.txt", true},
  };
  for (const Case& c : cases) write_file(bin / c.name, "part");
  // Takes the executable's path; leftovers are looked for in its folder, and the executable itself
  // must stay.
  remove_update_leftovers(bin / "tolvane");
  std::vector<std::string> expected{"tolvane"};
  for (const Case& c : cases) {
    if (c.stays) expected.push_back(c.name);
  }
  // Sorted like names_in's result, so the two vectors compare element by element.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(bin), expected);
}

TEST(SignedVersion, IsTheOneVersionFieldOfTheTrustedComment) {
  // A version field counts at the start of the comment or after a tab, with or without a space
  // after the colon. An empty value, a field inside other words, and two version fields are all
  // refused with the same message.
  struct Case {
    const char* comment;
    const char* version;  // null: refused
  } cases[] = {
      {"version: 1.2.3", "1.2.3"},
      {"version:1.2.3", "1.2.3"},
      {"timestamp:1700000000\tversion: 1.2.3\tfile:tolvane", "1.2.3"},
      {"version: ", nullptr},
      {"Tolvane 1.2.3", nullptr},
      {"", nullptr},
      {"the version: 1.2.3", nullptr},
      {"version: 1.2.3\tversion: 1.2.4", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    auto version = signed_version(c.comment);
    if (c.version) {
      ASSERT_TRUE(version.ok()) << version.error();
      EXPECT_EQ(*version, c.version);
    } else {
      ASSERT_FALSE(version.ok());
      EXPECT_EQ(version.error(), "The update signature does not name the version it was made for.");
    }
  }
}

TEST_F(Updates, InstallStopsBeforeTheRecoveryCopyWhenTheOfferIsNotTheOneChosen) {
  struct Case {
    const char* name;
    std::string offered;  // empty: no endpoint configured
    std::string message;
  } cases[] = {
      {"another version on offer", "0.2.1", "The available update changed. Check again before installing."},
      {"nothing newer on offer", "0.1.1", "This update is no longer offered."},
      {"no endpoint", "", "Updates are not configured in this build."},
  };
  // Cases run in order on one fixture. The last clears the URL, so the offers set by earlier cases
  // no longer matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.offered.empty()) {
      configure("", key_);
    } else {
      offer(c.offered, build_, sign(build_));
    }
    auto installed = install("0.2.0");
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), c.message);
    // No recovery copy and no package request: each refusal comes before both.
    EXPECT_TRUE(recovery_copies().empty());
    EXPECT_EQ(server_->requests("/tolvane"), 0);
    EXPECT_EQ(read_file(installed_), "old build");
  }
}

TEST_F(Updates, AFailedRecoveryCopyStopsTheInstallBeforeTheDownload) {
  offer("0.2.0", build_, sign(build_));
  // With the database gone the backup fails, and the database library's own message comes back
  // without a prefix.
  fs::remove(config_dir() / "tolvane.db");
  auto installed = install("0.2.0");
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "unable to open database file");
  // The failed copy stops the install before the package is requested.
  EXPECT_EQ(server_->requests("/tolvane"), 0);
  EXPECT_EQ(read_file(installed_), "old build");
}

TEST_F(Updates, ACopyInAFolderTheUserCannotWriteIsLeftToThePackageManager) {
  offer("0.2.0", build_, sign(build_));
  // Read-only as a system package's folder is for its users; root could still write to it.
  fs::permissions(installed_.parent_path(), fs::perms(0555));
  auto refused = install("0.2.0");
  // Restored before the assertions, so a failing one cannot leave a folder that the second install
  // and TempDir could not write.
  fs::permissions(installed_.parent_path(), fs::perms(0755));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Tolvane was installed by your system's package manager; update it there.");
  // Refused before the endpoint is asked: no download, no recovery copy, the file as it was.
  EXPECT_EQ(server_->requests("/manifest.json"), 0);
  EXPECT_EQ(server_->requests("/tolvane"), 0);
  EXPECT_TRUE(recovery_copies().empty());
  EXPECT_EQ(read_file(installed_), "old build");

  // The same copy in a folder of the user's own updates in place.
  auto installed = install("0.2.0");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(installed_), build_);
}

TEST(Replaceable, IsACopyInAFolderThisUserMayWrite) {
  TempDir dir;
  struct Case {
    const char* name;
    fs::path executable;
    unsigned folder_mode;  // given to the executable's folder when it is in `dir`
    bool foreign_owner;    // the folder belongs to another user (set as root only)
    bool replaceable;
  } cases[] = {
      {"a folder of the user's own", dir / "own" / "tolvane", 0755, false, true},
      {"a folder without its owner's write bit", dir / "read-only" / "tolvane", 0555, false, false},
      {"another user's folder", dir / "theirs" / "tolvane", 0755, true, false},
      {"another user's folder open to all", dir / "shared" / "tolvane", 0777, true, true},
      {"the package manager's tree", "/usr/bin/env", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.foreign_owner && ::geteuid() != 0) continue;  // only root can give a folder away
    const fs::path folder = c.executable.parent_path();
    // Only paths under dir are created; /usr/bin/env is checked as it stands on the system.
    if (folder.string().starts_with(dir.path().string())) {
      fs::create_directories(folder);
      write_file(c.executable, "build");
      if (c.foreign_owner) {
        // Hands the folder to another user id, which only root may do.
        ASSERT_EQ(::chown(folder.c_str(), 54321, 54321), 0);
      }
      fs::permissions(folder, fs::perms(c.folder_mode));
    }
    Status replaceable = check_replaceable(c.executable);
    EXPECT_EQ(replaceable.ok(), c.replaceable) << (replaceable.ok() ? "" : replaceable.error());
    // Each refusal carries kPackageManaged, the text the install command returns for such a copy.
    if (!c.replaceable && !replaceable.ok()) {
      EXPECT_EQ(replaceable.error(), kPackageManaged);
    }
  }
  fs::permissions(dir / "read-only", fs::perms(0755));  // so that the folder can be removed
}

}  // namespace
}  // namespace tolvane::updates

// The program killed mid-write, or out of disk space mid-write: whatever happens, the
// next start works, the database is whole, the running timer survives, and no file the
// user named holds half a copy.
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <thread>

#include "tests/support/database_fixture.h"
#include "tests/support/served_app.h"
#include "tests/support/temp_dir.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const Json kDb = "sqlite:tolvane.db";

fs::path config_of(const fs::path& home) { return home / "config" / "dev.tolvane.app"; }
fs::path database_of(const fs::path& home) { return config_of(home) / "tolvane.db"; }

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The app's own database (migrated by the program) with a running timer and about 20 MB of
// activity rows, so that every copy of it takes long enough to be killed halfway.
void make_large_database(const fs::path& home) {
  {
    ServedApp app(home);
    ASSERT_TRUE(app.running()) << app.error_output();
    ASSERT_EQ(app.call("plugin:sql|load", {{"db", kDb}}), (Json{{"ok", kDb}}));
    ASSERT_EQ(app.stop(), 0);
  }
  run_sql(database_of(home),
          "INSERT INTO projects (name, type, path) VALUES ('Alpha', 'code', '/home/me/alpha');"
          "INSERT INTO tasks (project_id, title) VALUES (1, 'Write the parser');"
          "INSERT INTO time_log (task_id, started_at) VALUES (1, '2025-03-04 09:00:00');"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 24000)"
          " INSERT INTO activity_log (project_id, source, content) SELECT 1, 'manual', hex(randomblob(400)) FROM n;");
}

// The timer as the database holds it: its start, and "running" while it has no end.
std::string timer(const fs::path& db) {
  return query_text(db, "SELECT started_at || ' ' || COALESCE(ended_at, 'running') FROM time_log");
}

// Watches folders for a file the program writes before it names it: a temporary file
// "NAME.PID.N.partial", or an unnamed one (O_TMPFILE, which inotify reports as "#INODE").
// At the first write into one it kills, with SIGKILL, the process whose id the name
// carries, or else `pid`.
class KillMidWrite {
 public:
  explicit KillMidWrite(const std::vector<fs::path>& folders, pid_t pid = 0)
      : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), pid_(pid) {
    for (const fs::path& folder : folders) EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_MODIFY), 0) << folder;
  }
  ~KillMidWrite() { ::close(fd_); }

  // The name of the file it was writing when it was killed; empty when nothing was written
  // before `limit`.
  std::string wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    alignas(inotify_event) char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        std::string name = event->len ? event->name : "";
        pid_t pid = name.starts_with("#") ? pid_ : pid_in(name);
        if (pid > 0 && ::kill(pid, SIGKILL) == 0) return name;
      }
    }
    return {};
  }

 private:
  static pid_t pid_in(std::string_view name) {
    if (!name.ends_with(".partial")) return 0;
    name.remove_suffix(8);
    std::size_t counter = name.rfind('.');
    if (counter == std::string_view::npos) return 0;
    std::size_t pid = name.rfind('.', counter - 1);
    if (pid == std::string_view::npos) return 0;
    return static_cast<pid_t>(std::stol(std::string(name.substr(pid + 1, counter - pid - 1))));
  }
  int fd_;
  pid_t pid_;
};

// The next start after a kill: the program starts, the database passes its integrity check
// and the running timer is still running.
void expect_sound_start(const fs::path& home) {
  {
    ServedApp app(home);
    ASSERT_TRUE(app.running()) << app.error_output();
    EXPECT_EQ(app.call("plugin:sql|load", {{"db", kDb}}), (Json{{"ok", kDb}}));
    EXPECT_EQ(app.stop(), 0);
  }
  EXPECT_EQ(query_text(database_of(home), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(timer(database_of(home)), "2025-03-04 09:00:00 running");
}

// Which folders the kill waits on: every folder the program may write the copy in, or only
// the chosen one (to kill it while it copies a finished backup across file systems).
enum class KillIn { any_folder, chosen_folder };

// Runs `command` to `file` in `chosen_folder`, kills the program at its first write into
// a file it has not named yet, checks that the chosen folder holds nothing, and returns the
// chosen path once the next start proved sound and a second attempt wrote the file.
fs::path kill_while_writing(const fs::path& home, const std::string& command, const fs::path& chosen_folder,
                            const std::string& file, KillIn where = KillIn::any_folder) {
  const fs::path chosen = chosen_folder / file;
  fs::create_directories(chosen_folder);
  {
    ServedApp app(home);
    EXPECT_TRUE(app.running()) << app.error_output();
    std::vector<fs::path> watched = {chosen_folder};
    if (where == KillIn::any_folder) watched.push_back(config_of(home));
    KillMidWrite killer(watched, app.pid());
    std::thread call([&] { app.call(command, {{"destination", chosen.string()}}); });
    std::string killed_in = killer.wait(90s);
    call.join();
    EXPECT_FALSE(killed_in.empty()) << "the program was never caught writing";
    EXPECT_EQ(app.wait(), -1);
  }
  // Nothing at all in the folder the user chose: no half copy, no temporary, no journal.
  EXPECT_EQ(names_in(chosen_folder), std::vector<std::string>{});
  expect_sound_start(home);
  // What the killed copy left in the configuration folder went with the next start.
  for (const std::string& name : names_in(config_of(home))) {
    EXPECT_TRUE(name == "backups" || name.starts_with("tolvane.") || name == "privacy.json") << name;
  }

  // The same name again: a broken first attempt does not block it.
  ServedApp app(home);
  EXPECT_TRUE(app.running());
  EXPECT_EQ(app.call(command, {{"destination", chosen.string()}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(app.stop(), 0);
  EXPECT_EQ(names_in(chosen_folder), std::vector<std::string>{file});
  struct stat st {};
  EXPECT_EQ(::stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  return chosen;
}

TEST(Faults, AKillDuringABackupLeavesNothingInTheChosenFolder) {
  TempDir home;
  make_large_database(home.path());
  fs::path chosen = kill_while_writing(home.path(), "backup_data", home / "chosen", "tolvane-backup.sqlite");
  EXPECT_EQ(query_text(chosen, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(timer(chosen), "2025-03-04 09:00:00 running");
}

TEST(Faults, AKillWhileABackupIsCopiedToAnotherDiskLeavesNothingThere) {
  TempDir home;
  OtherDiskDir other;
  ASSERT_FALSE(other.path().empty()) << "no folder could be made on another file system";
  make_large_database(home.path());
  fs::path chosen =
      kill_while_writing(home.path(), "backup_data", other.path() / "chosen", "tolvane-backup.sqlite", KillIn::chosen_folder);
  EXPECT_EQ(query_text(chosen, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(timer(chosen), "2025-03-04 09:00:00 running");
}

TEST(Faults, AKillDuringAnExportLeavesNothingInTheChosenFolder) {
  TempDir home;
  make_large_database(home.path());
  fs::path chosen = kill_while_writing(home.path(), "export_data", home / "chosen", "tolvane-export.json");
  Json document = Json::parse(read_file(chosen), nullptr, false);
  ASSERT_TRUE(document.is_object());
  EXPECT_EQ(document["tables"]["activity_log"].size(), 24000u);
  EXPECT_TRUE(document["tables"]["time_log"][0]["ended_at"].is_null());
}

TEST(Faults, AKillWhileAStartAppliesAStagedRestoreIsRepairedByTheNextStart) {
  TempDir home;
  make_large_database(home.path());
  const fs::path backup = home / "tolvane-backup.sqlite";
  {
    ServedApp app(home.path());
    ASSERT_TRUE(app.running()) << app.error_output();
    ASSERT_EQ(app.call("backup_data", {{"destination", backup.string()}}), (Json{{"ok", nullptr}}));
    ASSERT_EQ(app.call("stage_restore", {{"source", backup.string()}}), (Json{{"ok", nullptr}}));
    ASSERT_EQ(app.stop(), 0);
  }
  const fs::path backups = config_of(home.path()) / "backups";
  {
    // The start copies the database before the restore replaces it: killed in that copy,
    // which SQLite writes beside the database before it is moved into "backups".
    KillMidWrite killer({config_of(home.path()), backups});
    std::string killed_in;
    std::thread watch([&] { killed_in = killer.wait(60s); });
    ServedApp app(home.path());
    watch.join();
    EXPECT_FALSE(app.running());
    ASSERT_TRUE(killed_in.starts_with("before-restore-")) << killed_in;
    EXPECT_EQ(app.wait(), -1);
  }
  EXPECT_TRUE(fs::exists(config_of(home.path()) / "pending-restore.sqlite"));

  expect_sound_start(home.path());
  // The restore was applied, after one whole recovery copy; nothing half-written is left.
  EXPECT_FALSE(fs::exists(config_of(home.path()) / "pending-restore.sqlite"));
  std::vector<std::string> copies = names_in(backups);
  ASSERT_EQ(copies.size(), 1u) << ::testing::PrintToString(copies);
  EXPECT_TRUE(copies[0].starts_with("before-restore-") && copies[0].ends_with(".sqlite")) << copies[0];
  EXPECT_EQ(query_text(backups / copies[0], "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(timer(backups / copies[0]), "2025-03-04 09:00:00 running");
}

TEST(Faults, AKillWithATimerRunningKeepsTheTimerRunning) {
  TempDir home;
  {
    ServedApp app(home.path());
    ASSERT_TRUE(app.running()) << app.error_output();
    ASSERT_EQ(app.call("plugin:sql|load", {{"db", kDb}}), (Json{{"ok", kDb}}));
    for (const char* sql : {"INSERT INTO projects (name, type, path) VALUES ('Alpha', 'code', '/home/me/alpha')",
                            "INSERT INTO tasks (project_id, title) VALUES (1, 'Write the parser')",
                            "INSERT INTO time_log (task_id, started_at) VALUES (1, '2025-03-04 09:00:00')"}) {
      Json done = app.call("plugin:sql|execute", {{"db", kDb}, {"query", sql}, {"values", Json::array()}});
      ASSERT_TRUE(done.contains("ok")) << done;
    }
    // Killed while the page's connection is open and the rows sit in its write-ahead log.
    ::kill(app.pid(), SIGKILL);
    EXPECT_EQ(app.wait(), -1);
  }
  expect_sound_start(home.path());
}

// What an update download killed midway left beside the program, where it had to be written
// under a name, goes with the next start; the download of a process that still runs stays.
TEST(Faults, AStartRemovesWhatAKilledUpdateDownloadLeftBesideTheProgram) {
  TempDir home;
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  fs::copy_file(tolvane_binary(), bin / "tolvane");
  fs::permissions(bin / "tolvane", fs::perms(0755));
  const pid_t killed = testing::ended_process_id();
  const std::string running = "tolvane." + std::to_string(::getpid()) + ".0.partial";
  const std::string leftovers[] = {"tolvane." + std::to_string(killed) + ".0.partial",
                                   ".tolvane.update-1734400000000000000", running};
  for (const std::string& name : leftovers) write_file(bin / name, "half a build");
  ServedApp app(home.path(), {}, {"--port", "0"}, bin / "tolvane");
  ASSERT_TRUE(app.running()) << app.error_output();
  EXPECT_EQ(names_in(bin), (std::vector<std::string>{"tolvane", running}));
  EXPECT_EQ(app.stop(), 0);
}

// A file system of 256 KiB mounted in a mount namespace of this test process alone (its
// children, the program included, see it; nothing else does, and it goes with the process).
// Needs the right to mount; without it the disk stays unmounted.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) {
    fs::create_directories(at);
    mounted_ = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tolvane-test", at.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
  }
  bool mounted() const { return mounted_; }

 private:
  bool mounted_ = false;
};

// A backup and an export into `folder` while writes fail past some size: each answers
// one sentence, nothing is left in the folder, and the database is byte for byte as it was.
void expect_refused_whole(const fs::path& home, const fs::path& folder, bool limit_file_size,
                          const char* backup_error, const char* export_error) {
  const std::string before = read_file(database_of(home));
  fs::create_directories(folder);
  {
    ServedApp app(home);
    ASSERT_TRUE(app.running()) << app.error_output();
    if (limit_file_size) shell(home, "prlimit --pid " + std::to_string(app.pid()) + " --fsize=1048576");
    EXPECT_EQ(app.call("backup_data", {{"destination", (folder / "tolvane.sqlite").string()}}),
              (Json{{"error", backup_error}}));
    EXPECT_EQ(app.call("export_data", {{"destination", (folder / "tolvane.json").string()}}),
              (Json{{"error", export_error}}));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{});
    EXPECT_EQ(app.call("get_privacy").count("ok"), 1u);
    EXPECT_EQ(app.stop(), 0);
  }
  EXPECT_TRUE(read_file(database_of(home)) == before) << "the database changed";
  EXPECT_EQ(query_text(database_of(home), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(timer(database_of(home)), "2025-03-04 09:00:00 running");
}

TEST(Faults, AFileSizeLimitDuringABackupOrAnExportSaysSoAndLeavesNothing) {
  TempDir home;
  make_large_database(home.path());
  expect_refused_whole(home.path(), home / "chosen", true, "Backup failed: disk I/O error",
                       "File too large (os error 27)");
}

TEST(Faults, AFullDiskDuringABackupOrAnExportSaysSoAndLeavesNothing) {
  TempDir home;
  make_large_database(home.path());
  SmallDisk small(home / "small");
  if (!small.mounted()) GTEST_SKIP() << "needs the right to mount a file system";
  // The backup is made beside the database and then copied to the small disk, which fills.
  expect_refused_whole(home.path(), home / "small", false, "Backup failed: No space left on device (os error 28)",
                       "No space left on device (os error 28)");
}

}  // namespace
}  // namespace tolvane::testing

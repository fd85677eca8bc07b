/*
 * Runs real /bin/sh children through run_process and checks what comes back in ProcessOutput. The
 * tests cover captured streams and exit codes, both pipes drained together, the output cap,
 * deadlines and cancellation that kill the whole process group, environment and working-folder
 * changes, descriptor isolation, spawn failure, and launchers that leave their descendants
 * running. Each test builds options through sh and adjusts only the fields it exercises. The
 * cancel-all test runs inside a death-test child, because cancel_all_processes sets a flag that
 * makes every later call in that process report cancelled.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

namespace tolvane::platform {
namespace {

using namespace std::chrono_literals;

// The path is absolute, so no PATH lookup happens; every other option keeps its default (an 8
// second deadline and a 16 MiB cap).
ProcessOptions sh(std::string script) {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", std::move(script)};
  return options;
}

TEST(RunProcess, CapturesBothStreamsAndTheExitCode) {
  auto r = run_process(sh("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->timed_out);
}

// Two processes write the streams at the same time, so a reader that blocked on one pipe would
// leave the other writer stuck on a full buffer until the deadline.
TEST(RunProcess, FloodingBothPipesDoesNotDeadlock) {
  // 4 MiB on each stream: far more than a pipe buffer holds.
  auto r = run_process(sh("head -c 4194304 /dev/zero >&2 & head -c 4194304 /dev/zero; wait"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out.size(), 4194304u);
  EXPECT_EQ(r->err.size(), 4194304u);
}

TEST(RunProcess, OutputIsCappedButDrained) {
  // The bytes beyond the cap must still be read; otherwise head would block on the full pipe and
  // "done" would never reach stderr.
  ProcessOptions options = sh("head -c 1000000 /dev/zero; echo done >&2");
  options.output_cap = 1000;
  auto r = run_process(options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out.size(), 1000u);
  EXPECT_TRUE(r->out_truncated);
  EXPECT_EQ(r->err, "done\n");
  EXPECT_EQ(r->exit_code, 0);
}

TEST(RunProcess, DeadlineKillsAChildThatIgnoresSigtermAndItsChildren) {
  testing::TempDir dir;
  // trap '' TERM makes the shell ignore SIGTERM, and the background subshell shares its process
  // group, so only the SIGKILL sent to the whole group ends both.
  ProcessOptions options = sh("trap '' TERM; (sleep 30; touch '" + (dir / "late").string() + "') & sleep 30");
  options.deadline = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto r = run_process(options);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);
  // SIGKILL is reported both when waitpid sees the signal and when the call hands the child to the
  // background reaper.
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_LT(took, 5s);
  EXPECT_FALSE(std::filesystem::exists(dir / "late"));
}

TEST(RunProcess, DeadlineHoldsForAChildThatClosedItsOutputs) {
  // Both pipes hang up at once here, so only the exit watch (or the has_exited polling) keeps the
  // loop running until the 300 ms deadline.
  ProcessOptions options = sh("exec >&- 2>&-; sleep 30");
  options.deadline = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto r = run_process(options);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_LT(took, 5s);
}

TEST(RunProcess, WaitsForTheExitOfAChildThatClosedItsOutputs) {
  // The loop does not stop at the pipes' hang-up; it waits for the exit itself, so the code is 7
  // rather than -1.
  auto r = run_process(sh("exec >&- 2>&-; sleep 0.3; exit 7"));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->exit_code, 7);
}

TEST(RunProcess, FloodingStderrAloneDoesNotDeadlock) {
  // The child writes its standard output only after 8 MiB of errors have gone through.
  auto r = run_process(sh("head -c 8388608 /dev/zero >&2; printf done"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->err.size(), 8388608u);
  EXPECT_EQ(r->out, "done");
  EXPECT_FALSE(r->timed_out);
}

TEST(RunProcess, CancelFlagKillsTheChild) {
  std::atomic<bool> cancel{false};
  ProcessOptions options = sh("sleep 30");
  // Zero means no deadline, so only the flag can end the 30 second sleep; poll wakes every 50 ms
  // (kCancelPoll) to look at it.
  options.deadline = 0ms;
  options.cancel = &cancel;
  std::thread flip([&] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  auto r = run_process(options);
  flip.join();
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->timed_out);
}

// The end of the program: running children die with their descendants, later ones at once.
// In a child process of the test, since the cancellation lasts for the rest of the process.
TEST(RunProcessDeathTest, CancelAllEndsRunningAndLaterChildren) {
  // The threadsafe style re-runs the test binary for the child instead of forking the current
  // process, which matters because the child starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only if the running call came back cancelled within 5 s, a later call came
  // back cancelled with no output, and the marker was never written; the 2.5 s sleep outlasts the
  // subshell's 2 s wait before touch.
  EXPECT_EXIT(
      {
        testing::TempDir dir;
        const std::string marker = (dir / "grandchild-lived").string();
        std::thread cancel([] {
          // The pause gives the first run_process time to spawn and track its child before
          // cancellation reaches it.
          std::this_thread::sleep_for(300ms);
          cancel_all_processes();
        });
        ProcessOptions options = sh("(sleep 2; touch " + marker + ") & sleep 30");
        options.deadline = 0ms;
        const auto start = std::chrono::steady_clock::now();
        auto running = run_process(options);
        const bool prompt = std::chrono::steady_clock::now() - start < 5s;
        cancel.join();
        auto later = run_process(sh("echo never"));
        std::this_thread::sleep_for(2500ms);
        bool ok = running.ok() && running->cancelled && prompt && later.ok() && later->cancelled &&
                  later->out.empty() && !std::filesystem::exists(marker);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RunProcess, EnvironmentChangesWorkingFolderAndStdin) {
  testing::TempDir dir;
  // The variable is set in the test's own environment, so the child inherits it unless the nullopt
  // entry removes it.
  setenv("TOLVANE_REMOVE_ME", "1", 1);
  ProcessOptions options = sh("pwd; echo \"${TOLVANE_SET-unset} ${TOLVANE_REMOVE_ME-unset}\"; cat");
  options.cwd = dir.path();
  options.env = {{"TOLVANE_SET", "yes"}, {"TOLVANE_REMOVE_ME", std::nullopt}};
  auto r = run_process(options);
  unsetenv("TOLVANE_REMOVE_ME");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, dir.path().string() + "\nyes unset\n");  // cat read /dev/null
}

TEST(RunProcess, NoDescriptorIsInherited) {
  // Deliberately without O_CLOEXEC, at a number ls would never use for itself.
  int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  // dup2 gives the new descriptor no close-on-exec flag, so only the closefrom action in spawn
  // keeps it out of the child.
  ASSERT_EQ(::dup2(opened, 100), 100);
  ::close(opened);
  auto r = run_process(sh("ls /proc/self/fd"));
  ::close(100);
  ASSERT_TRUE(r.ok());
  // ls lists its own /proc/self/fd, so an entry named 100 would be the inherited descriptor.
  EXPECT_EQ(r->out.find("100"), std::string::npos) << r->out;
}

TEST(RunProcess, AMissingProgramIsAnErrorNotACrash) {
  ProcessOptions options;
  // A name without a slash goes through posix_spawnp's PATH search, and the failure comes back as
  // a Result error rather than an exit code.
  options.argv = {"tolvane-no-such-program"};
  auto r = run_process(options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tolvane::platform

namespace tolvane::platform {
namespace {

TEST(RunProcess, ALauncherReturnsAtItsOwnExitAndLeavesWhatItStarted) {
  testing::TempDir dir;
  const std::string pid_file = (dir / "pid").string();
  // Like `gio open`: start a program that keeps the pipes, then exit.
  ProcessOptions options = sh("sleep 30 & echo $! > '" + pid_file + "'; echo started");
  options.deadline = std::chrono::seconds(10);
  // With leave_descendants set, the loop ends at the shell's exit even though sleep 30 still holds
  // both pipes; without it, the 10 s deadline would kill the group.
  options.leave_descendants = true;
  auto start = std::chrono::steady_clock::now();
  auto r = run_process(options);
  ASSERT_TRUE(r.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->out, "started\n");
  // The shell writes the background pid before it exits, so the file is complete by the time
  // run_process returns.
  pid_t started = std::stoi(testing::read_file(pid_file));
  // Signal 0 only checks that the process still exists.
  EXPECT_EQ(::kill(started, 0), 0) << "the started program was killed";
  ::kill(started, SIGKILL);
}

}  // namespace
}  // namespace tolvane::platform

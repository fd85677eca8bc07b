// Running `git`: one child process per call with a fixed argument vector (never a shell),
// the program's Git environment, a deadline and capped output. Every `git` call in the
// program goes through here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace tolvane::git {

// How long one Git call may take, counted from the call (a wait for a free slot included).
inline constexpr std::chrono::milliseconds GIT_TIME_LIMIT{8000};
// For calls that may take as long as they need (the project scan's history).
inline constexpr std::chrono::milliseconds GIT_NO_TIME_LIMIT{0};
// At most this many bytes of each output stream are kept; the rest is drained and dropped.
inline constexpr std::size_t GIT_OUTPUT_CAP = 64 * 1024 * 1024;

inline constexpr char GIT_TIMED_OUT[] =
    "Git check timed out after 8 seconds. Check that this folder is downloaded and accessible.";

inline constexpr char GIT_CANCELLED[] = "The Git call was cancelled.";

// What one finished Git run produced, whatever its exit status.
struct GitOutput {
  int exit_code = -1;  // -1 when Git was ended by a signal
  std::string out;
  std::string err;
  bool out_truncated = false;  // stdout went past GIT_OUTPUT_CAP
  bool success() const { return exit_code == 0; }
};

// The changes made to the inherited environment of every Git child: no optional locks, no
// prompts, the C locale, no inherited repository, work-tree or configuration-file overrides,
// no transport of any kind (so no fetch, lazy or not, can reach a remote), and configuration
// that wins over the repository's own so that looking at a folder never runs a program it
// configures: no fsmonitor hook, no hooks at all, no signature checks in the history,
// submodules compared by their commit only (a look inside one would start a Git under the
// submodule's own configuration), and each filter driver in `filters` (the repository's,
// as Git names them, see repository_config.h) without its commands.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;
EnvironmentChanges git_environment(const std::vector<std::string>& filters = {});

// The most Git processes the program runs at once; further calls wait for a free slot.
// A folder whose last call hit its deadline (its Git child, given at least half the call's
// time, was killed at it: Git hangs there, on a FIFO where Git reads or a stalled mount) runs
// one call at a time until a call of it is answered again, and all such folders together
// hold at most hung_folder_slots(), so that they cannot keep the other folders waiting.
std::size_t git_process_limit();
std::size_t hung_folder_slots();  // half the limit, at least one

// Whether `folder` (as run_git is given it) is such a folder at this moment: its last call
// hit its deadline and none has been answered since. A caller about to make its calls there
// can run them where waiting for them keeps no other folder waiting.
bool git_hangs_in(const std::filesystem::path& folder);

// Calls inside run_git at this moment: those holding a slot, and those waiting for one or
// for their folder's turn.
struct GitCallCounts {
  std::size_t holding = 0;
  std::size_t waiting = 0;
};
GitCallCounts git_call_counts();

// Runs `git <args>` in `folder` (the working folder of the child). Errors: GIT_TIMED_OUT when
// the deadline passed (the child's process group is killed), or "Could not run Git: " and the
// system's text when it could not be started, GIT_CANCELLED when `cancel` became true (the
// child is killed), CONFIG_UNCHECKED when the folder's filter drivers are too many to switch
// off (Git is then not started for the call). A non-zero exit is not an error here. Before
// the call, within the same slot and deadline, Git is asked for the folder's filter drivers
// (FILTER_QUESTION); when it cannot answer (a configuration it cannot read), that failed
// answer is the result and the call itself is not started.
Result<GitOutput> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                          std::chrono::milliseconds deadline = GIT_TIME_LIMIT,
                          const std::atomic<bool>* cancel = nullptr);

// One check of a folder (a status, a snapshot): while a FilterScope of the folder lives, the
// run_git calls in that folder ask Git for its filter drivers once and reuse the answer,
// instead of asking before each call. An answer serves only the checks that began before it
// was asked: a scope opened later makes the next call ask again, so every check acts on an
// answer Git gave after the check started. A failed or refused answer is never kept, and
// calls outside any scope ask each time. Scopes of a folder may nest and overlap, on any
// threads; the folder is matched by its path as written (lexically normal).
class FilterScope {
 public:
  explicit FilterScope(const std::filesystem::path& folder);
  ~FilterScope();
  FilterScope(const FilterScope&) = delete;
  FilterScope& operator=(const FilterScope&) = delete;

 private:
  std::string folder_;
};

// As run_git, but only a successful exit counts: otherwise "Git check failed: " and Git's
// standard error, trimmed. Returns the standard output bytes.
Result<std::string> git_bytes(const std::filesystem::path& folder, const std::vector<std::string>& args,
                              std::chrono::milliseconds deadline = GIT_TIME_LIMIT);

}  // namespace tolvane::git

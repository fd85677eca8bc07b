#include "git/runner.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <thread>
#include <unordered_map>

#include "git/repository_config.h"
#include "git/text.h"
#include "platform/files.h"
#include "platform/process.h"

namespace tolvane::git {

namespace {

using Clock = std::chrono::steady_clock;
using Until = std::optional<Clock::time_point>;

// Slots for concurrent Git processes: one per core, at least four.
std::counting_semaphore<>& git_slots() {
  static std::counting_semaphore<> slots(static_cast<std::ptrdiff_t>(git_process_limit()));
  return slots;
}

std::atomic<std::size_t> g_holding{0};
std::atomic<std::size_t> g_waiting{0};

// Counts one call in `counter` for as long as it lives, or until end().
class Counted {
 public:
  explicit Counted(std::atomic<std::size_t>& counter) : counter_(&counter) { ++*counter_; }
  ~Counted() { end(); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  void end() {
    if (counter_) --*counter_;
    counter_ = nullptr;
  }

 private:
  std::atomic<std::size_t>* counter_;
};

class SlotGuard {
 public:
  ~SlotGuard() {
    if (held_) git_slots().release();
  }
  bool take(const Until& until) {
    held_ = until ? git_slots().try_acquire_until(*until) : (git_slots().acquire(), true);
    return held_;
  }

 private:
  bool held_ = false;
};

// How a call of a folder ended, as far as its folder's standing goes.
enum class Ending { neither, answered, timed_out };

// The folders whose last call hit its deadline, and how many calls each has running.
class HungFolders {
 public:
  static HungFolders& instance() {
    static HungFolders folders;
    return folders;
  }

  // Waits for the folder's turn to take a slot; false when `until` passed first. `as_hung`
  // tells whether the call was let in as a hung folder's.
  bool enter(const std::string& folder, const Until& until, bool& as_hung) {
    std::unique_lock lock(mutex_);
    auto let_in = [&] {
      Folder& state = folders_[folder];
      as_hung = state.hung;
      if (state.hung && (state.running > 0 || hung_running_ >= hung_folder_slots())) return false;
      ++state.running;
      if (as_hung) ++hung_running_;
      return true;
    };
    if (!until) {
      changed_.wait(lock, let_in);
      return true;
    }
    return changed_.wait_until(lock, *until, let_in);
  }

  bool hangs(const std::string& folder) {
    std::lock_guard lock(mutex_);
    auto it = folders_.find(folder);
    return it != folders_.end() && it->second.hung;
  }

  void leave(const std::string& folder, bool as_hung, Ending ending) {
    std::lock_guard lock(mutex_);
    Folder& state = folders_[folder];
    --state.running;
    if (as_hung) --hung_running_;
    if (ending == Ending::timed_out) state.hung = true;
    if (ending == Ending::answered) state.hung = false;
    if (!state.hung && state.running == 0) folders_.erase(folder);
    changed_.notify_all();
  }

 private:
  struct Folder {
    bool hung = false;
    std::size_t running = 0;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_map<std::string, Folder> folders_;
  std::size_t hung_running_ = 0;
};

// One call's turn among its folder's calls; the last Git child of the call sets the ending.
// A child killed at the deadline counts as a hang only when it had at least half the call's
// time: one that got a slot late, on a busy machine, says nothing about its folder.
class FolderTurn {
 public:
  FolderTurn(const std::filesystem::path& folder, std::chrono::milliseconds deadline)
      : folder_(folder.lexically_normal().string()), deadline_(deadline) {}
  ~FolderTurn() {
    if (entered_) HungFolders::instance().leave(folder_, as_hung_, ending_);
  }
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;
  bool enter(const Until& until) { return entered_ = HungFolders::instance().enter(folder_, until, as_hung_); }
  void answered() { ending_ = Ending::answered; }
  void killed_at_deadline(std::chrono::milliseconds allowed) {
    ending_ = allowed * 2 >= deadline_ ? Ending::timed_out : Ending::neither;
  }

 private:
  std::string folder_;
  std::chrono::milliseconds deadline_;
  bool entered_ = false;
  bool as_hung_ = false;
  Ending ending_ = Ending::neither;
};

// One Git child in `folder` within what is left until `until`.
Result<GitOutput> run_child(const std::filesystem::path& folder, const std::vector<std::string>& args,
                            EnvironmentChanges env, const Until& until, const std::atomic<bool>* cancel,
                            FolderTurn& turn) {
  platform::ProcessOptions options;
  options.argv.reserve(args.size() + 1);
  options.argv.push_back("git");
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = folder;
  options.env = std::move(env);
  options.output_cap = GIT_OUTPUT_CAP;
  options.cancel = cancel;
  options.deadline = std::chrono::milliseconds{0};
  if (until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now());
    if (left.count() <= 0) return fail(GIT_TIMED_OUT);
    options.deadline = left;
  }

  auto ran = platform::run_process(options);
  if (!ran) return fail("Could not run Git: " + ran.error());
  if (ran->timed_out) {
    turn.killed_at_deadline(options.deadline);
    return fail(GIT_TIMED_OUT);
  }
  if (ran->cancelled) return fail(GIT_CANCELLED);
  turn.answered();
  GitOutput output;
  output.exit_code = ran->exit_code;
  output.out = std::move(ran->out);
  output.err = std::move(ran->err);
  output.out_truncated = ran->out_truncated;
  return output;
}

// The folders with an open FilterScope, and the filter drivers Git last named for each.
// Generations order the scopes' openings and the questions: an answer serves while it was
// asked after the newest scope of its folder opened.
class CheckedFolders {
 public:
  static CheckedFolders& instance() {
    static CheckedFolders folders;
    return folders;
  }

  void open(const std::string& folder) {
    std::lock_guard lock(mutex_);
    Folder& state = folders_[folder];
    ++state.scopes;
    state.opened = ++generation_;
  }

  void close(const std::string& folder) {
    std::lock_guard lock(mutex_);
    auto found = folders_.find(folder);
    if (found != folders_.end() && --found->second.scopes == 0) folders_.erase(found);
  }

  // The kept answer for a call in `folder`, when one serves. Otherwise `asking` is the
  // generation under which the question now asked may be kept (0: no scope is open).
  std::optional<std::vector<std::string>> kept(const std::string& folder, std::uint64_t& asking) {
    std::lock_guard lock(mutex_);
    asking = 0;
    auto found = folders_.find(folder);
    if (found == folders_.end()) return std::nullopt;
    const Folder& state = found->second;
    if (state.answer && state.asked > state.opened) return state.answer;
    asking = ++generation_;
    return std::nullopt;
  }

  void keep(const std::string& folder, std::uint64_t asking, const std::vector<std::string>& filters) {
    std::lock_guard lock(mutex_);
    auto found = folders_.find(folder);
    if (asking == 0 || found == folders_.end()) return;
    Folder& state = found->second;
    if (asking < state.opened || (state.answer && state.asked > asking)) return;
    state.answer = filters;
    state.asked = asking;
  }

 private:
  struct Folder {
    std::size_t scopes = 0;
    std::uint64_t opened = 0;
    std::uint64_t asked = 0;
    std::optional<std::vector<std::string>> answer;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Folder> folders_;
  std::uint64_t generation_ = 0;
};

// The filter drivers to switch off for one call in `folder`: the open check's answer where
// one serves, else Git's answer asked now, in the call's slot (and kept for the open check).
// When Git could not answer, `refused` holds its output and the call must not start.
struct FilterAnswer {
  std::vector<std::string> filters;
  std::optional<GitOutput> refused;
};

Result<FilterAnswer> filters_for_call(const std::filesystem::path& folder, const Until& until,
                                      const std::atomic<bool>* cancel, FolderTurn& turn) {
  const std::string key = folder.lexically_normal().string();
  std::uint64_t asking = 0;
  if (auto kept = CheckedFolders::instance().kept(key, asking)) return FilterAnswer{std::move(*kept), std::nullopt};
  // Git names the drivers itself: it alone knows which files it reads from this folder.
  auto answer = run_child(folder, FILTER_QUESTION, git_environment(), until, cancel, turn);
  if (!answer) return std::move(answer).take_error();
  // Git cannot read this configuration: its failure is the call's answer, and the call is
  // not started (it would have failed alike).
  if (!question_answered(answer->exit_code, answer->out)) return FilterAnswer{{}, std::move(*answer)};
  if (answer->out_truncated) return fail(CONFIG_UNCHECKED);
  auto filters = filters_to_switch_off(answer->out);
  if (!filters) return std::move(filters).take_error();
  CheckedFolders::instance().keep(key, asking, *filters);
  return FilterAnswer{std::move(*filters), std::nullopt};
}

}  // namespace

FilterScope::FilterScope(const std::filesystem::path& folder) : folder_(folder.lexically_normal().string()) {
  CheckedFolders::instance().open(folder_);
}

FilterScope::~FilterScope() { CheckedFolders::instance().close(folder_); }

EnvironmentChanges git_environment(const std::vector<std::string>& filters) {
  EnvironmentChanges changes = {
      {"GIT_OPTIONAL_LOCKS", "0"},
      {"GIT_TERMINAL_PROMPT", "0"},
      {"LC_ALL", "C"},
      {"GIT_DIR", std::nullopt},
      {"GIT_COMMON_DIR", std::nullopt},
      {"GIT_WORK_TREE", std::nullopt},
      {"GIT_INDEX_FILE", std::nullopt},
      {"GIT_CEILING_DIRECTORIES", std::nullopt},
      // Nor anything else that would make Git look at another repository than the one it
      // finds from the folder: other objects, refs, history grafts or a work tree of its own.
      {"GIT_OBJECT_DIRECTORY", std::nullopt},
      {"GIT_ALTERNATE_OBJECT_DIRECTORIES", std::nullopt},
      {"GIT_NAMESPACE", std::nullopt},
      {"GIT_SHALLOW_FILE", std::nullopt},
      {"GIT_GRAFT_FILE", std::nullopt},
      {"GIT_REPLACE_REF_BASE", std::nullopt},
      {"GIT_IMPLICIT_WORK_TREE", std::nullopt},
      {"GIT_PREFIX", std::nullopt},
      {"GIT_INTERNAL_SUPER_PREFIX", std::nullopt},
      {"GIT_QUARANTINE_PATH", std::nullopt},
      {"GIT_DISCOVERY_ACROSS_FILESYSTEM", std::nullopt},
      // Configuration given on a command line that started us would come after ours.
      {"GIT_CONFIG_PARAMETERS", std::nullopt},
      // The one file `git config` would read instead of the repository's own.
      {"GIT_CONFIG", std::nullopt},
      // No transport at all: a list that names none. It outranks every protocol.*.allow
      // setting, so a repository cannot allow one back; a partial clone's fetch of a missing
      // object (which would start the remote's ssh command or upload-pack) then fails at once.
      {"GIT_ALLOW_PROTOCOL", "/"},
  };
  // Settings given this way outrank every configuration file, and Git hands them on to the
  // Git processes it starts itself.
  std::vector<std::pair<std::string, std::string>> settings = {
      {"core.fsmonitor", "false"},
      {"core.hooksPath", "/dev/null"},
      {"log.showSignature", "false"},
      {"protocol.allow", "never"},
      // Submodules by their commit only, wherever a call does not say so itself, and never
      // shown by an inline diff of their own.
      {"diff.ignoreSubmodules", "all"},
      {"diff.submodule", "short"},
      {"submodule.recurse", "false"},
  };
  for (const std::string& name : filters) {
    const std::string driver = "filter." + name;
    settings.emplace_back(driver + ".clean", "");
    settings.emplace_back(driver + ".smudge", "");
    settings.emplace_back(driver + ".process", "");
    settings.emplace_back(driver + ".required", "false");
  }
  changes.emplace_back("GIT_CONFIG_COUNT", std::to_string(settings.size()));
  for (std::size_t i = 0; i < settings.size(); ++i) {
    changes.emplace_back("GIT_CONFIG_KEY_" + std::to_string(i), std::move(settings[i].first));
    changes.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(i), std::move(settings[i].second));
  }
  return changes;
}

std::size_t git_process_limit() {
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

std::size_t hung_folder_slots() { return std::max<std::size_t>(1, git_process_limit() / 2); }

bool git_hangs_in(const std::filesystem::path& folder) {
  return HungFolders::instance().hangs(folder.lexically_normal().string());
}

GitCallCounts git_call_counts() { return {g_holding.load(), g_waiting.load()}; }

Result<GitOutput> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                          std::chrono::milliseconds deadline, const std::atomic<bool>* cancel) {
  Until until;
  if (deadline.count() > 0) until = Clock::now() + deadline;
  Counted waiting(g_waiting);
  FolderTurn turn(folder, deadline);
  if (!turn.enter(until)) return fail(GIT_TIMED_OUT);
  SlotGuard slot;
  if (!slot.take(until)) return fail(GIT_TIMED_OUT);
  waiting.end();
  Counted holding(g_holding);

  auto filters = filters_for_call(folder, until, cancel, turn);
  if (!filters) return std::move(filters).take_error();
  if (filters->refused) return std::move(*filters->refused);
  return run_child(folder, args, git_environment(filters->filters), until, cancel, turn);
}

Result<std::string> git_bytes(const std::filesystem::path& folder, const std::vector<std::string>& args,
                              std::chrono::milliseconds deadline) {
  auto output = run_git(folder, args, deadline);
  if (!output) return std::move(output).take_error();
  if (!output->success()) {
    return fail("Git check failed: " + std::string(trim(platform::lossy_utf8(output->err))));
  }
  return std::move(output->out);
}

}  // namespace tolvane::git

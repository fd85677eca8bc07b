#include "activity/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "git/recent_paths.h"
#include "git/runner.h"
#include "git/text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/tree_walk.h"

namespace tolvane::activity {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFnvPrime = 1099511628211ull;
constexpr unsigned char kSeparator = 0xFF;

bool denied_segment(std::string_view segment) {
  return std::find(DENIED_PATH_SEGMENTS.begin(), DENIED_PATH_SEGMENTS.end(), segment) !=
         DENIED_PATH_SEGMENTS.end();
}

// The folder's descriptor for fstatat, or the joined path when it cannot be opened.
class FolderHandle {
 public:
  explicit FolderHandle(const std::string& folder)
      : folder_(folder), fd_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  // lstat of `relative` below the folder; errno on failure.
  int lstat(const std::string& relative, struct stat& st) const {
    int rc = fd_ >= 0 ? ::fstatat(fd_, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                      : ::fstatat(AT_FDCWD, (folder_ + "/" + relative).c_str(), &st, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? 0 : errno;
  }

 private:
  const std::string& folder_;
  int fd_;
};

// Nanoseconds since the epoch of `st`'s modification time; nothing before the epoch.
std::optional<unsigned __int128> modified_ns(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1'000'000'000u +
         static_cast<unsigned __int128>(st.st_mtim.tv_nsec);
}

// Regular files below `folder` (at most SNAPSHOT_WALK_DEPTH levels), into `candidates`.
void walk_folder(const std::string& folder, Clock::time_point start, const SnapshotLimits& limits,
                 std::vector<std::string>& candidates, bool& truncated) {
  auto visit = [&](const platform::TreeEntry& entry) {
    if (Clock::now() - start > limits.walk_time || candidates.size() >= limits.walk_paths) {
      truncated = true;
      return platform::TreeStep::stop;
    }
    if (entry.kind == platform::TreeEntryKind::directory) {
      return denied_segment(platform::lossy_utf8(entry.name)) ? platform::TreeStep::prune
                                                               : platform::TreeStep::go_on;
    }
    if (entry.kind == platform::TreeEntryKind::file) candidates.push_back(platform::lossy_utf8(entry.path));
    return platform::TreeStep::go_on;
  };
  auto unreadable = [&](std::string_view) { truncated = true; };
  if (!platform::walk_folder_tree(folder, SNAPSHOT_WALK_DEPTH, visit, unreadable)) truncated = true;
}

// Files with a Git status first, so that no merely recent file crowds a change out of the
// listed few; within each group newest first, equal times by path, files without a time last.
bool listed_before(const ObservedFile& a, const ObservedFile& b) {
  if (a.status.empty() != b.status.empty()) return !a.status.empty();
  if (a.modified_at_ms.has_value() != b.modified_at_ms.has_value()) return a.modified_at_ms.has_value();
  if (a.modified_at_ms && *a.modified_at_ms != *b.modified_at_ms) return *a.modified_at_ms > *b.modified_at_ms;
  return a.path < b.path;
}

// The folders whose metadata work is still running, each with the instant by which its
// caller stopped waiting for it. At most one job per folder text runs at a time; a job that
// outlived its caller (a hung mount) turns later requests away at once, so they cannot pile
// up on the blocking pool behind it.
class MetadataJobs {
 public:
  // Waits until no job runs for `folder`, then registers one awaited until `until`. False
  // when the running job has already been given up, or does not end before `until`.
  bool begin(const std::string& folder, Clock::time_point until) {
    std::unique_lock lock(mutex_);
    while (true) {
      auto it = running_.find(folder);
      if (it == running_.end()) break;
      if (Clock::now() >= it->second) return false;
      if (ended_.wait_until(lock, until) == std::cv_status::timeout && running_.count(folder)) return false;
    }
    running_.emplace(folder, until);
    return true;
  }

  void end(const std::string& folder) {
    {
      std::lock_guard lock(mutex_);
      running_.erase(folder);
    }
    ended_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::string, Clock::time_point, std::less<>> running_;
};

MetadataJobs& metadata_jobs() {
  static MetadataJobs jobs;  // process-wide, like the blocking pool it protects
  return jobs;
}

}  // namespace

bool allowed_path(std::string_view path) {
  if (path.starts_with('/')) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('/', start);
    std::string_view segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment == ".." || denied_segment(segment)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

void Fingerprint::bytes(const unsigned char* data, std::size_t n) {
  std::uint64_t hash = hash_;
  for (std::size_t i = 0; i < n; ++i) {
    hash ^= data[i];
    hash *= kFnvPrime;
  }
  hash_ = hash;
}

void Fingerprint::text(std::string_view text) {
  bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  bytes(&kSeparator, 1);
}

void Fingerprint::u64(std::uint64_t value) {
  unsigned char le[9];
  for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(value >> (8 * i));
  le[8] = kSeparator;
  bytes(le, sizeof le);
}

void Fingerprint::u128(unsigned __int128 value) {
  unsigned char le[17];
  for (int i = 0; i < 16; ++i) le[i] = static_cast<unsigned char>(value >> (8 * i));
  le[16] = kSeparator;
  bytes(le, sizeof le);
}

std::string Fingerprint::hex() const { return fmt::format("{:016x}", hash_); }

ProjectSnapshot metadata_snapshot(const std::string& folder, std::vector<std::string> candidates,
                                  const ChangeMap& changes, git::GitStatus git, const SnapshotLimits& limits,
                                  const std::vector<std::string>& recent_paths) {
  const auto start = Clock::now();
  ProjectSnapshot snapshot;

  if (!git.is_repo) {
    walk_folder(folder, start, limits, candidates, snapshot.truncated);
    snapshot.warnings.push_back(NO_REPOSITORY_WARNING);
  }
  // Changed paths first, in byte order: so a cap on the inspected paths only ever cuts
  // unchanged ones, unless there are more changes than the cap. Changed paths that Git no
  // longer lists (deleted files) are inspected too.
  std::vector<const std::string*> changed;
  changed.reserve(changes.size());
  for (const auto& [path, code] : changes) changed.push_back(&path);
  std::sort(changed.begin(), changed.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  if (!git.is_repo) std::sort(candidates.begin(), candidates.end());
  // Both are in byte order: one pass takes the changed paths out of the rest.
  auto next_changed = changed.begin();
  std::erase_if(candidates, [&](const std::string& path) {
    while (next_changed != changed.end() && **next_changed < path) ++next_changed;
    return next_changed != changed.end() && **next_changed == path;
  });
  const std::size_t changed_count = changed.size();

  // Then the unchanged paths that recent commits touched, newest commit first, so that a file
  // committed a moment ago is looked at however it sorts; then the rest in byte order. Only
  // the order changes: which paths are candidates does not.
  // Where every path is inspected the order makes no difference.
  std::vector<std::size_t> order;
  order.reserve(candidates.size());
  if (!recent_paths.empty() && changed_count + candidates.size() > limits.inspected_paths) {
    std::vector<bool> taken(candidates.size(), false);
    std::size_t allowed = 0;
    for (const std::string& path : recent_paths) {
      if (allowed >= limits.inspected_paths) break;  // the cap would stop before the next
      auto found = std::lower_bound(candidates.begin(), candidates.end(), path);
      if (found == candidates.end() || *found != path) continue;
      auto index = static_cast<std::size_t>(found - candidates.begin());
      if (taken[index]) continue;
      taken[index] = true;
      order.push_back(index);
      if (allowed_path(path)) ++allowed;
    }
    for (std::size_t index = 0; index < candidates.size(); ++index) {
      if (!taken[index]) order.push_back(index);
    }
  } else {
    for (std::size_t index = 0; index < candidates.size(); ++index) order.push_back(index);
  }

  const std::uint64_t now = static_cast<std::uint64_t>(now_ms());
  static const std::string kNoStatus;
  FolderHandle handle(folder);
  // What each inspected path fed the fingerprint, kept in the fingerprint's order: the changed
  // paths, then the others in byte order (`rank`), however the inspection was ordered.
  struct Inspected {
    std::size_t rank;
    const std::string* path;
    const std::string* status;
    std::optional<unsigned __int128> modified;  // nothing when the metadata could not be read
    std::uint64_t size;
  };
  std::vector<Inspected> inspected;
  inspected.reserve(std::min(limits.inspected_paths, changed_count + candidates.size()));
  std::size_t cut_at = 0;  // where the cap stopped the inspection among unchanged paths, if it did
  bool cut = false;
  const std::size_t total = changed_count + order.size();
  for (std::size_t i = 0; i < total; ++i) {
    const bool is_changed = i < changed_count;
    const std::size_t rank = is_changed ? i : changed_count + order[i - changed_count];
    const std::string& path = is_changed ? *changed[i] : candidates[order[i - changed_count]];
    if (!allowed_path(path)) continue;
    if (Clock::now() - start > limits.inspection_time) {
      snapshot.truncated = true;
      break;
    }
    if (snapshot.scanned_files >= limits.inspected_paths) {
      // In a repository, what lies past the changed paths is tracked and unchanged: leaving
      // it out keeps every change in view, so the check stays complete.
      if (!git.is_repo || is_changed) {
        snapshot.truncated = true;
      } else {
        cut = true;
        cut_at = i;
      }
      break;
    }
    ++snapshot.scanned_files;
    const std::string& status = is_changed ? changes.find(path)->second : kNoStatus;

    struct stat st {};
    if (int error = handle.lstat(path, st); error != 0) {
      inspected.push_back({rank, &path, &status, std::nullopt, 0});
      if (error != ENOENT) snapshot.truncated = true;
      if (!status.empty()) snapshot.files.push_back({path, status, std::nullopt, 0});
      continue;
    }
    auto ns = modified_ns(st);
    auto size = static_cast<std::uint64_t>(st.st_size);
    inspected.push_back({rank, &path, &status, ns.value_or(0), size});
    std::optional<std::uint64_t> ms;
    if (ns) ms = static_cast<std::uint64_t>(*ns / 1'000'000u);
    bool recent = ms && *ms <= now && now - *ms <= RECENT_WINDOW_MS;
    if (!status.empty() || recent) snapshot.files.push_back({path, status, ms, size});
  }

  Fingerprint fingerprint;
  fingerprint.text(folder);
  fingerprint.text(git.current_branch.value_or(""));
  fingerprint.text(git.recent_commits.empty() ? std::string_view() : std::string_view(git.recent_commits.front().hash));
  std::sort(inspected.begin(), inspected.end(), [](const Inspected& a, const Inspected& b) { return a.rank < b.rank; });
  for (const Inspected& entry : inspected) {
    fingerprint.text(*entry.path);
    fingerprint.text(*entry.status);
    if (entry.modified) {
      fingerprint.u128(*entry.modified);
      fingerprint.u64(entry.size);
    } else {
      fingerprint.text("missing");
    }
  }

  if (cut) {
    std::size_t left_out = 0;
    for (std::size_t i = cut_at; i < total; ++i) left_out += allowed_path(candidates[order[i - changed_count]]) ? 1 : 0;
    snapshot.warnings.push_back(fmt::format(
        "{} unchanged tracked {} not looked at: a check inspects {} paths, changed and recently committed ones first.",
        left_out, left_out == 1 ? "path was" : "paths were", limits.inspected_paths));
  }
  std::stable_sort(snapshot.files.begin(), snapshot.files.end(), listed_before);
  if (snapshot.files.size() > SNAPSHOT_FILE_LIMIT) {
    snapshot.warnings.push_back(
        fmt::format("Showing the newest {} matching files; the fingerprint includes all {} inspected paths.",
                    SNAPSHOT_FILE_LIMIT, snapshot.scanned_files));
    snapshot.files.resize(SNAPSHOT_FILE_LIMIT);
  }
  if (snapshot.truncated) snapshot.warnings.push_back(PARTIAL_CHECK_WARNING);

  snapshot.checked_at_ms = static_cast<std::uint64_t>(now_ms());
  snapshot.fingerprint = fingerprint.hex();
  snapshot.git = std::move(git);
  return snapshot;
}

Result<ProjectSnapshot> take_snapshot(const std::string& folder, Runtime& runtime, const SnapshotLimits& limits) {
  // The listing walks the work tree as the status does, so both run at once; outside a
  // repository its answer is not used.
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return fail(git::FOLDER_MISSING);
  // One check: its Git calls share one answer about the folder's filter drivers.
  git::FilterScope check(folder);
  // Past the cap the paths of recent commits decide what is looked at: where the listing
  // holds more paths than the cap they are asked for at once, while the status still runs.
  const std::uint64_t recent_since = static_cast<std::uint64_t>(now_ms()) - RECENT_WINDOW_MS;
  auto recent_paths_of = [&folder, recent_since] { return git::recent_commit_paths(folder, recent_since); };
  std::optional<Result<std::vector<std::string>>> recent;
  auto pending_listing = std::async(std::launch::async, [&folder, &limits, &recent, &recent_paths_of] {
    auto listed = git::run_git(folder, {"ls-files", "--cached", "--others", "--exclude-standard", "-z"});
    if (listed && listed->success() &&
        static_cast<std::size_t>(std::count(listed->out.begin(), listed->out.end(), '\0')) > limits.inspected_paths) {
      recent = recent_paths_of();
    }
    return listed;
  });
  auto collected = git::collect_status_with_changes(folder);
  auto listing = pending_listing.get();
  if (!collected) return std::move(collected).take_error();

  std::vector<std::string> candidates;
  ChangeMap changes;
  std::vector<std::string> recent_paths;
  bool partial_listing = false;
  if (collected->status.is_repo) {
    if (!listing) return std::move(listing).take_error();
    if (!listing->success()) {
      return fail("Git check failed: " + std::string(git::trim(platform::lossy_utf8(listing->err))));
    }
    std::string_view bytes = listing->out;
    // A listing cut at the output cap ends in a partial name.
    if (listing->out_truncated) {
      partial_listing = true;
      std::size_t last = bytes.rfind('\0');
      bytes = last == std::string_view::npos ? std::string_view() : bytes.substr(0, last);
    }
    std::size_t start = 0;
    while (start < bytes.size()) {
      std::size_t end = bytes.find('\0', start);
      if (end == std::string_view::npos) end = bytes.size();
      if (end > start) candidates.push_back(platform::lossy_utf8(bytes.substr(start, end - start)));
      start = end + 1;
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    // The status output read for the Git state is the same call; it is not asked again.
    if (collected->changes_truncated) partial_listing = true;
    for (auto& entry : git::parse_changes(collected->changes, collected->prefix)) {
      changes.insert_or_assign(std::move(entry.path), std::move(entry.code));
    }
    if (candidates.size() + changes.size() > limits.inspected_paths) {
      if (!recent) recent = recent_paths_of();
      if (!*recent) return std::move(*recent).take_error();
      recent_paths = std::move(**recent);
    }
  }

  const auto until = Clock::now() + limits.command_time;
  MetadataJobs& jobs = metadata_jobs();
  if (!jobs.begin(folder, until)) return fail(METADATA_TIMED_OUT);
  auto work = runtime.run_blocking(
      [&jobs, folder, candidates = std::move(candidates), changes = std::move(changes),
       status = std::move(collected->status), recent_paths = std::move(recent_paths), limits]() mutable {
        struct EndJob {
          MetadataJobs& jobs;
          const std::string& folder;
          ~EndJob() { jobs.end(folder); }
        } end_job{jobs, folder};
        return metadata_snapshot(folder, std::move(candidates), changes, std::move(status), limits, recent_paths);
      });
  if (work.wait_until(until) != std::future_status::ready) return fail(METADATA_TIMED_OUT);
  try {
    ProjectSnapshot snapshot = work.get();
    if (collected->work_tree_elsewhere) {
      snapshot.warnings.insert(snapshot.warnings.begin(), git::WORK_TREE_ELSEWHERE_WARNING);
    }
    if (partial_listing && !snapshot.truncated) {
      snapshot.truncated = true;
      snapshot.warnings.push_back(PARTIAL_CHECK_WARNING);
    }
    return snapshot;
  } catch (const std::exception& e) {
    return fail(std::string("File check failed: ") + e.what());
  } catch (...) {
    return fail("File check failed: the check ended abnormally.");
  }
}

nlohmann::ordered_json to_json(const ObservedFile& file) {
  return {
      {"path", file.path},
      {"status", file.status},
      {"modified_at_ms", file.modified_at_ms ? nlohmann::ordered_json(*file.modified_at_ms) : nlohmann::ordered_json(nullptr)},
      {"bytes", file.bytes},
  };
}

nlohmann::ordered_json to_json(const ProjectSnapshot& snapshot) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const ObservedFile& file : snapshot.files) files.push_back(to_json(file));
  return {
      {"checked_at_ms", snapshot.checked_at_ms},
      {"fingerprint", snapshot.fingerprint},
      {"git", git::to_json(snapshot.git)},
      {"files", std::move(files)},
      {"scanned_files", snapshot.scanned_files},
      {"truncated", snapshot.truncated},
      {"warnings", snapshot.warnings},
  };
}

}  // namespace tolvane::activity

/*
 * Walks a directory tree in parallel: the caller's thread and helpers taken from a process-wide
 * pool share a queue of folder tasks. Each worker walks its own task depth-first and hands a newly
 * found subfolder to the queue only while some worker waits idle. Every folder is listed whole
 * through getdents64 before its entries are visited. Each entered folder gets a shared WalkNode
 * chain, from which relative_path and walk_order_less later rebuild paths and directory order. A
 * worker keeps descriptors only for its innermost levels and climbs back through "..", checking
 * device and inode.
 */
#include "platform/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "platform/files.h"

namespace tolvane::platform {

namespace {

// A walk thread keeps the descriptors of this many enclosing folders open; above them it
// finds its way back through "..", checking that it arrives where it left.
constexpr std::size_t kHeldLevels = 8;

// Helper threads shared by all walks running at once, so that many concurrent walks
// (an icon search per project card) hold a bounded number of threads and descriptors.
std::atomic<int>& helper_budget() {
  // Sized once from walk_threads and shared by every walk in the process.
  static std::atomic<int> budget{static_cast<int>(walk_threads())};
  return budget;
}

// On failure compare_exchange_weak reloads `available`. Example: with 3 in the pool and 7 wanted,
// this takes 3 and leaves 0, and a concurrent walk then runs on its caller's thread alone.
unsigned reserve_helpers(unsigned wanted) {
  auto& budget = helper_budget();
  int available = budget.load(std::memory_order_relaxed);
  while (available > 0) {
    int take = std::min(available, static_cast<int>(wanted));
    if (budget.compare_exchange_weak(available, available - take, std::memory_order_relaxed)) {
      return static_cast<unsigned>(take);
    }
  }
  return 0;
}

EntryType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::directory;
  if (S_ISREG(mode)) return EntryType::regular;
  if (S_ISLNK(mode)) return EntryType::symlink;
  return EntryType::other;
}

bool cancelled(const WalkOptions& options) {
  // Polled between entries, so a cancelled walk ends at its next entry.
  return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

struct Task {
  UniqueFd fd;
  std::shared_ptr<const WalkNode> node;
};

struct Shared {
  explicit Shared(const WalkOptions& o) : options(o) {}
  const WalkOptions& options;
  unsigned threads = 1;  // the caller's and the helpers actually running
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<Task> queue;  // taken from the back: the walk stays depth-first
  unsigned active = 0;      // workers inside a task
  // Atomic so that offer can read it before taking the mutex.
  std::atomic<unsigned> idle{0};
  bool done = false;
};

struct Frame {
  std::shared_ptr<const WalkNode> node;
  UniqueFd fd;  // closed for deep frames; reopened through ".." on the way back
  // The folder's identity, used to check that ".." arrives back at it.
  dev_t dev = 0;
  ino_t ino = 0;
  DirListing listing;
  // Index of the next listing entry to handle.
  std::size_t next = 0;
};

UniqueFd reopen_parent(int child_fd, dev_t dev, ino_t ino) {
  UniqueFd fd(::openat(child_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  // A ".." that is not the recorded folder means the child moved, and no descriptor is returned.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_dev != dev || st.st_ino != ino) {
    return UniqueFd();
  }
  return fd;
}

// Hands a folder to an idle worker; false when every worker is busy.
bool offer(Shared& shared, UniqueFd& fd, const std::shared_ptr<const WalkNode>& node) {
  // A quick check without the lock; a walk with one thread never queues.
  if (shared.threads <= 1 || shared.idle.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard lock(shared.mutex);
  // The queue never holds more tasks than there are waiting workers. Example: 2 idle workers with
  // 2 tasks queued means this folder stays with its finder.
  if (shared.queue.size() >= shared.idle.load(std::memory_order_relaxed)) return false;
  // The fd is moved only when the offer succeeds; on false the caller still owns it.
  shared.queue.push_back(Task{std::move(fd), node});
  shared.wake.notify_one();
  return true;
}

// Walks one subtree depth-first on this thread, giving subfolders away while others idle.
void run_task(Shared& shared, unsigned worker, Task task, std::vector<Frame>& frames) {
  const WalkOptions& options = shared.options;
  // Number of live frames. `frames` is reused across tasks, keeping its listings' buffers.
  std::size_t top = 0;

  auto push = [&](UniqueFd fd, std::shared_ptr<const WalkNode> node) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return false;
    if (frames.size() == top) frames.emplace_back();
    Frame& frame = frames[top];
    frame.listing.clear();
    // A folder that cannot be listed is skipped whole; the frame is not counted.
    if (!list_directory(fd.get(), frame.listing)) return false;
    frame.node = std::move(node);
    frame.fd = std::move(fd);
    frame.dev = st.st_dev;
    frame.ino = st.st_ino;
    frame.next = 0;
    ++top;
    // Example: pushing the 9th level, when top becomes 9, closes frames[0], so at most 8
    // descriptors stay open.
    if (top > kHeldLevels) frames[top - 1 - kHeldLevels].fd.reset();
    return true;
  };

  if (!push(std::move(task.fd), std::move(task.node))) return;
  while (top > 0 && !cancelled(options)) {
    Frame& frame = frames[top - 1];
    if (frame.next == frame.listing.size()) {
      // The child's descriptor is kept out of the frame so that it can lead back to the parent.
      UniqueFd child = std::move(frame.fd);
      frame.node.reset();
      --top;
      if (top > 0) {
        Frame& parent = frames[top - 1];
        // A reopen is needed only when the parent's descriptor was closed for depth.
        if (!parent.fd.valid() && child.valid()) parent.fd = reopen_parent(child.get(), parent.dev, parent.ino);
        // The tree moved under us: the rest of that folder is out of reach.
        if (!parent.fd.valid()) parent.next = parent.listing.size();
      }
      continue;
    }
    const std::size_t i = frame.next++;
    const std::uint32_t depth = frame.node->depth + 1;
    const EntryType type = frame.listing.type(i);
    if (type != EntryType::directory) {
      // Only non-directory entries reach `visit`, including links; a directory shows up only as
      // the WalkNode of its children.
      options.visit(worker, WalkEntry{frame.fd.get(), frame.listing.name(i), frame.listing.c_name(i), type,
                                      depth, frame.node, static_cast<std::uint32_t>(i)});
      continue;
    }
    // A max_depth of 0 means no limit.
    if (options.max_depth != 0 && depth >= options.max_depth) continue;
    if (options.enter && !options.enter(frame.listing.name(i), depth)) continue;
    auto fd = open_directory_at(frame.fd.get(), frame.listing.c_name(i));
    // A folder that cannot be opened, for example one replaced by a link, is skipped without a
    // report.
    if (!fd) continue;
    // The node's index is its position in the parent's listing, which walk_order_less relies on.
    auto node = std::make_shared<const WalkNode>(
        WalkNode{frame.node, std::string(frame.listing.name(i)), static_cast<std::uint32_t>(i), depth});
    if (offer(shared, *fd, node)) continue;
    push(std::move(*fd), std::move(node));  // `frame` may dangle from here on
  }
  // Cancelled: let go of what is still open.
  for (std::size_t k = 0; k < top; ++k) {
    frames[k].fd.reset();
    frames[k].node.reset();
  }
}

// Workers take tasks from the back of the queue. The pool ends when the queue is empty and no
// worker is inside a task, since only such a worker can add more tasks. The first worker to see
// that sets `done` and wakes the rest, so they return too. Waiting workers are counted in `idle`
// so that offer knows there is a worker to hand to.
void work(Shared& shared, unsigned worker) {
  std::vector<Frame> frames;
  std::unique_lock lock(shared.mutex);
  for (;;) {
    if (!shared.queue.empty()) {
      Task task = std::move(shared.queue.back());
      shared.queue.pop_back();
      ++shared.active;
      lock.unlock();
      run_task(shared, worker, std::move(task), frames);
      lock.lock();
      --shared.active;
      continue;
    }
    if (shared.done || shared.active == 0) {
      shared.done = true;
      shared.wake.notify_all();
      return;
    }
    shared.idle.fetch_add(1, std::memory_order_relaxed);
    shared.wake.wait(lock);
    shared.idle.fetch_sub(1, std::memory_order_relaxed);
  }
}

}  // namespace

void DirListing::sort_by_name() {
  // Only the items are reordered; names_ is unchanged, so their offsets stay valid. The comparison
  // is by raw bytes.
  std::vector<Item> sorted = items_;
  std::sort(sorted.begin(), sorted.end(), [this](const Item& a, const Item& b) {
    return std::string_view(names_).substr(a.offset, a.length) <
           std::string_view(names_).substr(b.offset, b.length);
  });
  items_ = std::move(sorted);
}

Result<UniqueFd> open_directory(const std::filesystem::path& path) {
  // Unlike open_directory_at, this follows a link in the path.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail(system_error_text(errno));
  return fd;
}

Result<UniqueFd> open_directory_at(int dir_fd, const char* name) {
  UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(system_error_text(errno));
  return fd;
}

// Entries are appended and `out` is not cleared first. A read interrupted by a signal is retried,
// and a read of 0 bytes ends the listing.
Status list_directory(int dir_fd, DirListing& out) {
  alignas(8) char buffer[32 * 1024];
  for (;;) {
    ssize_t n = ::getdents64(dir_fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (n == 0) return {};
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      // The offset is advanced first, so every `continue` below still moves to the next record.
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      EntryType type;
      switch (entry->d_type) {
        case DT_DIR:
          type = EntryType::directory;
          break;
        case DT_REG:
          type = EntryType::regular;
          break;
        case DT_LNK:
          type = EntryType::symlink;
          break;
        case DT_UNKNOWN: {
          struct stat st {};
          // An entry whose type cannot be read is left out of the listing.
          if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
          type = type_of_mode(st.st_mode);
          break;
        }
        default:
          type = EntryType::other;
      }
      std::size_t length = std::strlen(name);
      out.items_.push_back(DirListing::Item{static_cast<std::uint32_t>(out.names_.size()),
                                            static_cast<std::uint32_t>(length), type});
      out.names_.append(name, length + 1);  // keeps the NUL for c_name
    }
  }
}

// Each position becomes the index chain from the root's children down to it, and the chains are
// compared in order; the root node adds nothing. Example: index 5 inside the folder at root index
// 2 gives [2,5], which sorts before root index 3, [3]. A folder, [2], sorts before its contents,
// [2,0].
bool walk_order_less(const WalkPosition& a, const WalkPosition& b) {
  if (a.dir == b.dir) return a.index < b.index;
  auto indices = [](const WalkPosition& p) {
    std::vector<std::uint32_t> path;
    path.push_back(p.index);
    for (const WalkNode* node = p.dir.get(); node && node->parent; node = node->parent.get()) {
      path.push_back(node->index);
    }
    std::reverse(path.begin(), path.end());
    return path;
  };
  auto pa = indices(a), pb = indices(b);
  return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

std::string relative_path(const WalkNode& dir, std::string_view name) {
  std::vector<const WalkNode*> chain;
  std::size_t length = name.size();
  // The root node, which has no parent, adds no segment. The length is summed first for a single
  // allocation. Example: folders "one" then "two" with name "x" give "one/two/x".
  for (const WalkNode* node = &dir; node && node->parent; node = node->parent.get()) {
    chain.push_back(node);
    length += node->name.size() + 1;
  }
  std::string out;
  out.reserve(length);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out += (*it)->name;
    out += '/';
  }
  out += name;
  return out;
}

void walk_tree(int root_fd, const WalkOptions& options) {
  // A descriptor of our own: listing moves its position, and the caller may list too.
  UniqueFd fd(::openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return;
  Shared shared(options);
  // The root task's node has no parent, which marks the root.
  shared.queue.push_back(Task{std::move(fd), std::make_shared<const WalkNode>()});
  // The pool may grant fewer helpers than were asked for, even none.
  const unsigned reserved = options.threads > 1 ? reserve_helpers(options.threads - 1) : 0;
  shared.threads = 1 + reserved;  // set before any helper runs
  std::vector<std::thread> helpers;
  for (unsigned worker = 1; worker <= reserved; ++worker) {
    try {
      helpers.emplace_back([&shared, worker] { work(shared, worker); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the walk is the same, only slower
    }
  }
  // The caller works as worker 0 and returns only when the whole walk is done.
  work(shared, 0);
  for (std::thread& helper : helpers) helper.join();
  // The reservation goes back to the pool only after every helper has joined.
  helper_budget().fetch_add(static_cast<int>(reserved), std::memory_order_relaxed);
}

unsigned walk_threads() {
  unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may report 0, hence the lower bound of 1.
  return std::clamp(cores, 1u, 8u);
}

}  // namespace tolvane::platform

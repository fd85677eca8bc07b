#include "assistant_sessions/discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assistant_sessions/previews.h"
#include "assistant_sessions/walk.h"
#include "platform/files.h"
#include "platform/json_text.h"

namespace tolvane::assistant_sessions {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view SESSION_EXTENSION = ".jsonl";
constexpr std::size_t HEAD_BUFFER_BYTES = 8 * 1024;
constexpr std::string_view SESSION_CAP_WARNING = "Showing the 20 most recently modified matching conversations.";

struct Discovered {
  std::int64_t modified_ns;
  std::size_t order;  // position in the walk: equal times keep it
  std::string path;
};

// Newer first; equal times in walk order.
bool newer(const Discovered& a, const Discovered& b) {
  return a.modified_ns != b.modified_ns ? a.modified_ns > b.modified_ns : a.order < b.order;
}

// A session file name: "<stem>.jsonl" with a non-empty stem (".jsonl" alone has no extension).
bool is_session_name(std::string_view name) {
  return name.size() > SESSION_EXTENSION.size() && name.ends_with(SESSION_EXTENSION);
}

// Lines of the first `limit` bytes of a file, read through a small buffer; a line keeps
// its line feed, the last one may lack it (or be cut by the limit).
class HeadLines {
 public:
  HeadLines(const platform::RegularFile& file, std::size_t limit) : file_(file), limit_(limit) {}

  // The next line; nothing at the end; an error when reading fails.
  Result<std::optional<std::string_view>> next() {
    for (;;) {
      std::size_t nl = buffer_.find('\n', scanned_);
      if (nl != std::string::npos) {
        std::string_view line(buffer_.data() + start_, nl + 1 - start_);
        start_ = scanned_ = nl + 1;
        return std::optional<std::string_view>(line);
      }
      scanned_ = buffer_.size();
      if (at_end_) {
        if (start_ == buffer_.size()) return std::optional<std::string_view>();
        std::string_view line(buffer_.data() + start_, buffer_.size() - start_);
        start_ = scanned_ = buffer_.size();
        return std::optional<std::string_view>(line);
      }
      buffer_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
      const std::size_t want = std::min<std::uint64_t>(HEAD_BUFFER_BYTES, limit_ - offset_);
      if (want == 0) {
        at_end_ = true;
        continue;
      }
      TOLVANE_TRY(file_.read_at(offset_, want, chunk_));
      if (chunk_.empty()) at_end_ = true;
      offset_ += chunk_.size();
      buffer_ += chunk_;
    }
  }

 private:
  const platform::RegularFile& file_;
  std::uint64_t limit_;
  std::uint64_t offset_ = 0;
  std::string buffer_, chunk_;
  std::size_t start_ = 0, scanned_ = 0;
  bool at_end_ = false;
};

std::string source_label(std::string_view label) {
  return label == "vscode" || label == "claude-vscode" ? "VS Code" : "Local session";
}

// One assistant: walk, keep the newest files, inspect them newest first.
void discover_root(ProjectMatcher& project, const HistoryRoot& root, const DiscoveryLimits& limits,
                   Discovery& out) {
  struct stat root_stat {};
  if (::stat(root.folder.c_str(), &root_stat) != 0) {
    out.sources.push_back(HistorySource{root.provider, "not_found"});
    return;
  }
  const auto started = Clock::now();
  const int depth = root.provider == "codex" ? CODEX_WALK_DEPTH : OTHER_WALK_DEPTH;
  bool unreadable = false;
  bool walk_limited = false;
  std::size_t order = 0;
  // A heap whose front is the oldest file kept: when more files than the budget are
  // found, the oldest give way, so the newest sessions are never the ones dropped.
  std::vector<Discovered> files;
  files.reserve(std::min<std::size_t>(limits.session_files, 4096));

  walk_tree(root.folder, depth, [&](const WalkEntry& entry) {
    if (Clock::now() - started > limits.walk_time) {
      walk_limited = true;
      return WalkStep::stop;
    }
    if (entry.kind == WalkKind::error) {
      unreadable = true;
      return WalkStep::go_on;
    }
    if (entry.kind != WalkKind::regular_file || !is_session_name(entry.name)) return WalkStep::go_on;
    struct stat st {};
    if (!entry.metadata(st)) return WalkStep::go_on;
    Discovered found{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, order++,
                     entry.path()};
    if (files.size() < limits.session_files) {
      files.push_back(std::move(found));
      std::push_heap(files.begin(), files.end(), newer);
      return WalkStep::go_on;
    }
    walk_limited = true;
    if (!files.empty() && newer(found, files.front())) {
      std::pop_heap(files.begin(), files.end(), newer);
      files.back() = std::move(found);
      std::push_heap(files.begin(), files.end(), newer);
    }
    return WalkStep::go_on;
  });
  if (walk_limited) {
    out.warnings.push_back(
        fmt::format("{}: history search reached its time or file limit; older sessions may be missing.", root.provider));
  }

  std::sort(files.begin(), files.end(), newer);
  for (const Discovered& file : files) {
    if (Clock::now() - started > limits.inspect_time) {
      out.warnings.push_back(fmt::format("{}: only recently discovered sessions were inspected.", root.provider));
      break;
    }
    if (auto candidate = inspect_session_file(file.path, root.provider, project, limits)) {
      out.candidates.push_back(std::move(*candidate));
    }
  }

  if (unreadable) out.warnings.push_back(fmt::format("Some {} session files could not be accessed.", root.provider));
  out.sources.push_back(HistorySource{root.provider, unreadable ? "partial" : "available"});
}

}  // namespace

std::optional<Candidate> inspect_session_file(const std::filesystem::path& path, std::string_view provider,
                                              ProjectMatcher& project, const DiscoveryLimits& limits) {
  auto file = platform::RegularFile::open(path);
  if (!file) return std::nullopt;
  HeadLines lines(*file, limits.head_bytes);
  const bool codex = provider == "codex";
  for (std::size_t n = 0; n < limits.head_lines; ++n) {
    auto line = lines.next();
    if (!line || !*line) return std::nullopt;  // a read failure, or the end of the head
    std::string_view text = **line;
    if (platform::lossy_utf8(text) != text) return std::nullopt;  // not UTF-8: stop here
    if (platform::nested_deeper_than(text)) continue;
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) continue;
    const Json* meta = &value;
    if (codex) {
      if (string(value, "type") != "session_meta") continue;
      meta = &member(value, "payload");
    }
    const Json& cwd = member(*meta, "cwd");
    if (!cwd.is_string() || cwd.get_ref<const std::string&>().empty()) continue;

    // This line decides.
    if (!project.matches(cwd.get_ref<const std::string&>())) return std::nullopt;
    if (!member(*meta, "parent_thread_id").is_null()) return std::nullopt;
    if (member(*meta, "source").is_object()) return std::nullopt;
    if (const Json& side = member(*meta, "isSidechain"); side.is_boolean() && side.get<bool>()) return std::nullopt;

    std::string label = string(*meta, codex ? "source" : "entrypoint");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
    const std::string name = path.filename().string();
    if (!is_session_name(name)) return std::nullopt;
    const std::string stem = platform::lossy_utf8(std::string_view(name).substr(0, name.size() - SESSION_EXTENSION.size()));
    const Json& started = member(*meta, "timestamp");

    Candidate c;
    c.summary.id = fmt::format("{}:{}", provider, stem);
    c.summary.provider = std::string(provider);
    c.summary.source = source_label(label);
    if (started.is_string()) c.summary.started_at = started.get<std::string>();
    c.summary.modified_at_ms =
        static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
    c.path = path;
    return c;
  }
  return std::nullopt;
}

Discovery discover_sessions(ProjectMatcher& project, std::span<const HistoryRoot> roots,
                            const DiscoveryLimits& limits) {
  Discovery out;
  for (const HistoryRoot& root : roots) discover_root(project, root, limits, out);
  std::stable_sort(out.candidates.begin(), out.candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.summary.modified_at_ms != b.summary.modified_at_ms) return a.summary.modified_at_ms > b.summary.modified_at_ms;
    return a.summary.id < b.summary.id;
  });
  if (out.candidates.size() > limits.sessions) {
    out.warnings.emplace_back(SESSION_CAP_WARNING);
    out.candidates.resize(limits.sessions);
  }
  return out;
}

}  // namespace tolvane::assistant_sessions

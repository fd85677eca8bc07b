#include "assistant_sessions/discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assistant_sessions/claude_folder.h"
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

// The newest session files offered, at most `limit` of them: when more are offered, the
// oldest give way, so the newest sessions are never the ones dropped.
class NewestFiles {
 public:
  explicit NewestFiles(std::size_t limit) : limit_(limit) { heap_.reserve(std::min<std::size_t>(limit, 4096)); }

  void offer(Discovered file) {
    if (heap_.size() < limit_) {
      heap_.push_back(std::move(file));
      std::push_heap(heap_.begin(), heap_.end(), newer);  // the front is the oldest kept
      return;
    }
    dropped_ = true;
    if (!heap_.empty() && newer(file, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), newer);
      heap_.back() = std::move(file);
      std::push_heap(heap_.begin(), heap_.end(), newer);
    }
  }
  bool dropped() const { return dropped_; }
  std::vector<Discovered> newest_first() && {
    std::sort(heap_.begin(), heap_.end(), newer);
    return std::move(heap_);
  }

 private:
  std::size_t limit_;
  std::vector<Discovered> heap_;
  bool dropped_ = false;
};

bool is_real_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Claude Code folders that hold sessions started in the project folder: named after
// the project's path as given and as made canonical; a name past Claude Code's length
// limit matches every folder that starts with its first CLAUDE_FOLDER_NAME_LIMIT
// characters (Claude Code appends a suffix of its own). Only real folders, no links.
std::vector<std::string> own_claude_folders(const ProjectMatcher& project, const std::filesystem::path& root) {
  std::vector<std::string> names, prefixes;
  for (const std::string& path : {project.given_project(), project.canonical_project()}) {
    std::string name = claude_folder_name(path);
    if (name.size() > CLAUDE_FOLDER_NAME_LIMIT) {
      name.resize(CLAUDE_FOLDER_NAME_LIMIT);
      if (std::find(prefixes.begin(), prefixes.end(), name) == prefixes.end()) prefixes.push_back(std::move(name));
    } else if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  std::vector<std::string> out;
  for (std::string& name : names) {
    if (is_real_folder(root / name)) out.push_back(std::move(name));
  }
  if (prefixes.empty()) return out;
  walk_tree(root, 1, [&](const WalkEntry& entry) {
    if (entry.kind != WalkKind::folder || entry.depth != 1 || entry.name.size() <= CLAUDE_FOLDER_NAME_LIMIT) {
      return WalkStep::go_on;
    }
    for (const std::string& prefix : prefixes) {
      if (entry.name.starts_with(prefix)) {
        out.emplace_back(entry.name);
        break;
      }
    }
    return WalkStep::go_on;
  });
  return out;
}

// One assistant: walk, keep the newest files, inspect them newest first. Claude Code's
// folder for the project is walked first and kept apart, so that the sessions of other
// projects, however many and however new, cannot push the project's own out of the
// file budget.
void discover_root(ProjectMatcher& project, const HistoryRoot& root, const DiscoveryLimits& limits,
                   Discovery& out) {
  struct stat root_stat {};
  if (::stat(root.folder.c_str(), &root_stat) != 0) {
    out.sources.push_back(HistorySource{root.provider, "not_found"});
    return;
  }
  const auto started = Clock::now();
  const bool codex = root.provider == "codex";
  bool unreadable = false;
  bool out_of_time = false;
  std::size_t order = 0;
  NewestFiles own(limits.session_files), rest(limits.session_files);
  const std::vector<std::string> own_folders = codex ? std::vector<std::string>() : own_claude_folders(project, root.folder);

  // One item of a walk: a session file goes into `kept`; with `skip_own`, the project's
  // own folders (already walked) are not entered again.
  auto visit = [&](const WalkEntry& entry, NewestFiles& kept, bool skip_own) {
    if (Clock::now() - started > limits.walk_time) {
      out_of_time = true;
      return WalkStep::stop;
    }
    if (entry.kind == WalkKind::error) {
      unreadable = true;
      return WalkStep::go_on;
    }
    if (skip_own && entry.kind == WalkKind::folder && entry.depth == 1 &&
        std::find(own_folders.begin(), own_folders.end(), entry.name) != own_folders.end()) {
      return WalkStep::skip;
    }
    if (entry.kind != WalkKind::regular_file || !is_session_name(entry.name)) return WalkStep::go_on;
    struct stat st {};
    if (!entry.metadata(st)) return WalkStep::go_on;
    kept.offer(Discovered{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, order++,
                          entry.path()});
    return WalkStep::go_on;
  };
  for (const std::string& folder : own_folders) {
    if (out_of_time) break;
    walk_tree(root.folder / folder, OTHER_WALK_DEPTH - 1,
              [&](const WalkEntry& entry) { return visit(entry, own, /*skip_own=*/false); });
  }
  if (!out_of_time) {
    walk_tree(root.folder, codex ? CODEX_WALK_DEPTH : OTHER_WALK_DEPTH,
              [&](const WalkEntry& entry) { return visit(entry, rest, /*skip_own=*/true); });
  }
  if (out_of_time || own.dropped() || rest.dropped()) {
    out.warnings.push_back(
        fmt::format("{}: history search reached its time or file limit; older sessions may be missing.", root.provider));
  }

  // The project's own folder first, then the rest, each newest first.
  std::vector<Discovered> files = std::move(own).newest_first();
  std::vector<Discovered> others = std::move(rest).newest_first();
  files.insert(files.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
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

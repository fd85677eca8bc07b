#include "scanner/todo_scan.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/files.h"
#include "platform/walk.h"

namespace tolvane::scanner {

namespace {

// Exact, case-sensitive names; hidden folders are pruned separately, by their leading dot, in
// is_skipped_dir_name.
constexpr std::string_view SKIPPED_DIR_NAMES[] = {"out",   "dist",   "Pods",   "venv",        "build",
                                                  "target", "vendor", "DerivedData", "__pycache__",
                                                  "node_modules"};

// TODO_PATTERN finds at most one comment per line. To avoid a match call per line, the
// keyword with its word boundaries is first looked for across the whole text; the lines
// it hits are then matched with the full pattern. A line boundary is a non-word
// character to \b, so both see exactly the same keywords.
constexpr const char* KEYWORD_PATTERN = R"((?i)\b(?:TODO|FIXME|HACK|XXX)\b)";

// UTF and UCP make \b, \s and caseless matching follow Unicode rules for non-ASCII text, and LF as
// the only newline leaves "\r" in the line for find_todos to strip. Returns null when compilation
// fails, and find_todos then finds nothing.
pcre2_code* compile(const char* pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (code) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT it still matches, slower
  return code;
}

// Compiled once, then only read: safe to share between threads.
struct Patterns {
  // Both are compiled on the first call to patterns(); a function-local static is initialised once
  // even when several threads reach it together.
  pcre2_code* todo = compile(TODO_PATTERN);
  pcre2_code* keyword = compile(KEYWORD_PATTERN);
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// Match data is per thread.
struct MatchData {
  // Each thread builds its own pair on its first find_todos call, because pcre2 match data holds
  // the result of one match at a time and cannot serve concurrent matches.
  pcre2_match_data* todo = pcre2_match_data_create_from_pattern(patterns().todo, nullptr);
  pcre2_match_data* keyword = pcre2_match_data_create_from_pattern(patterns().keyword, nullptr);
  ~MatchData() {
    pcre2_match_data_free(todo);
    pcre2_match_data_free(keyword);
  }
};

MatchData& match_data() {
  thread_local MatchData data;
  return data;
}

// Decodes the code point at `i` of valid UTF-8, returning its length in bytes.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // The lead byte gives the length: 0xF0 and above starts four bytes, 0xE0 and above three,
  // anything else two. E.g. 0xE3 gives 3, and the mask 0xFF >> 4 = 0x0F keeps its four payload
  // bits.
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  cp = c & (0xFF >> (len + 1));
  // Each continuation byte adds six bits; the bound on s.size() stops the loop at the end of the
  // text.
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
  return len;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Trims one code point at a time. From the back it steps left over continuation bytes (10xxxxxx)
// to the lead byte before decoding, so a trailing three-byte space such as U+3000 is removed
// whole.
std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t cp;
    std::size_t len = decode(s, start, cp);
    if (!is_white_space(cp)) break;
    start += len;
  }
  std::size_t end = s.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
    char32_t cp;
    decode(s, begin, cp);
    if (!is_white_space(cp)) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

std::string comment_text(std::string_view rest) {
  std::string_view trimmed = trim_white_space(rest);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) continue;
    if (chars == TODO_TEXT_LIMIT) return std::string(trimmed.substr(0, i)) + "\u2026";
    ++chars;
  }
  return std::string(trimmed);
}

// A cheap test before the patterns run: a keyword matched in any letter case holds one of
// these byte strings once ASCII letters are lower-cased. Unicode case folding adds only
// the Kelvin sign (U+212A) for "k"; its bytes are looked for as they are.
bool may_hold_keyword(std::string_view text) {
  // Reused per thread, so once grown the lower-cased copy no longer allocates for each file.
  thread_local std::string lower;
  lower.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The unsigned subtraction wraps for bytes below 'A', so one compare picks out 'A'..'Z';
    // OR-ing 0x20 lower-cases them, while bytes 0x80 and above are never changed.
    lower[i] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c | 0x20 : c);
  }
  // A false hit only costs the pattern search, while a miss would drop comments, which is why the
  // Kelvin sign is a needle too.
  for (std::string_view needle : {"todo", "fixme", "hack", "xxx", "\xE2\x84\xAA"}) {
    if (::memmem(lower.data(), lower.size(), needle.data(), needle.size())) return true;
  }
  return false;
}

// Linear search of the fixed list; keys are already lower-cased, so "upper.PY" matches through its
// key "py".
bool is_todo_extension(std::string_view key) {
  return std::find(std::begin(TODO_EXTENSIONS), std::end(TODO_EXTENSIONS), key) != std::end(TODO_EXTENSIONS);
}

// The raw bytes after the last "." of a file name; nothing for ".env" or "Makefile".
bool raw_extension(std::string_view name, std::string_view& out) {
  // dot == 0 is a leading dot, so ".env" has no extension, while "notes." gives an empty one and
  // "..hidden" gives "hidden".
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  out = name.substr(dot + 1);
  return true;
}

// Only ASCII letters change, so multibyte UTF-8 sequences and replacement characters stay intact.
void lower_ascii(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// is_transparent together with std::equal_to<> lets counts.find take a string_view without
// building a std::string for each file.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Each walk thread owns the Worker at its index, so fields are used without locks; alignas(64)
// starts each Worker on its own 64-byte boundary so neighbours in the vector do not share a
// typical cache line.
struct alignas(64) Worker {
  std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>> counts;
  std::uint32_t total = 0;
  // key and buffer are reused for every file; found is emptied by Collector::add after each file
  // with comments.
  std::string key;
  std::string buffer;
  std::vector<TodoComment> found;
};

// Keeps the first TODO_LIMIT comments in walk order, whatever order the files are searched in.
class Collector {
 public:
  // True when TODO_LIMIT comments are known from files the walk meets before `file`.
  bool can_skip(const platform::WalkPosition& file) {
    // Acquire pairs with the release in add, so a thread that sees full_ set also sees a cutoff_;
    // the mutex is still taken because later adds can move cutoff_.
    if (!full_.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(mutex_);
    // A file is skipped only when it comes strictly after the last kept file; the cutoff file
    // itself is still searched.
    return platform::walk_order_less(cutoff_, file);
  }

  void add(const platform::WalkPosition& file, std::vector<TodoComment>& comments) {
    std::lock_guard lock(mutex_);
    // Moves the comments out and clears the caller's vector so the Worker can reuse it for its
    // next file.
    for (TodoComment& comment : comments) kept_.push_back(Kept{file, std::move(comment)});
    comments.clear();
    if (kept_.size() < TODO_LIMIT) return;
    sort();
    kept_.resize(TODO_LIMIT);
    cutoff_ = kept_.back().file;
    full_.store(true, std::memory_order_release);
  }

  std::vector<TodoComment> take() {
    sort();
    std::vector<TodoComment> out;
    for (std::size_t i = 0; i < kept_.size() && i < TODO_LIMIT; ++i) out.push_back(std::move(kept_[i].comment));
    return out;
  }

 private:
  struct Kept {
    platform::WalkPosition file;
    TodoComment comment;
  };
  // Files are ordered by walk_order_less and comments of one file by line; stable_sort keeps the
  // order of any entries that compare equal.
  void sort() {
    std::stable_sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) {
      if (a.file.dir == b.file.dir && a.file.index == b.file.index) return a.comment.line < b.comment.line;
      return platform::walk_order_less(a.file, b.file);
    });
  }

  std::mutex mutex_;
  std::atomic<bool> full_{false};
  platform::WalkPosition cutoff_;
  std::vector<Kept> kept_;
};

void search_file(const platform::WalkEntry& entry, Worker& worker, Collector& collector) {
  auto file = platform::RegularFile::open_at(entry.dir_fd, entry.c_name, platform::Links::refuse);
  if (!file || file->size() > TODO_FILE_LIMIT) return;
  auto more = file->read_head(TODO_FILE_LIMIT, worker.buffer);
  if (!more || *more) return;  // unreadable, or grew past the limit while read
  if (!platform::is_valid_utf8(worker.buffer)) return;
  std::string path = platform::lossy_utf8(platform::relative_path(*entry.dir, entry.name));
  find_todos(worker.buffer, path, TODO_LIMIT, worker.found);
  if (!worker.found.empty()) collector.add(entry.position(), worker.found);
}

}  // namespace

// "." and ".." are excluded before the leading-dot test, which would otherwise treat them as
// hidden.
bool is_skipped_dir_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.front() == '.') return true;
  return std::find(std::begin(SKIPPED_DIR_NAMES), std::end(SKIPPED_DIR_NAMES), name) != std::end(SKIPPED_DIR_NAMES);
}

// The visit callback in count_files_and_grep_todos builds the same key inline, with an extra path
// for valid UTF-8.
std::string extension_key(std::string_view file_name) {
  std::string_view raw;
  if (!raw_extension(file_name, raw)) return "(none)";
  std::string key = platform::lossy_utf8(raw);
  lower_ascii(key);
  return key;
}

void find_todos(std::string_view text, std::string_view file, std::size_t limit,
                std::vector<TodoComment>& out) {
  const Patterns& compiled = patterns();
  if (!compiled.todo || !compiled.keyword || !may_hold_keyword(text)) return;
  MatchData& data = match_data();
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::size_t taken = 0;
  std::size_t pos = 0;           // always the start of a line
  std::size_t counted = 0;       // line feeds before here are counted in `line`
  std::uint32_t line = 1;
  // pos equals text.size() after a final line feed; the keyword search then runs on the empty
  // remainder and fails.
  while (taken < limit && pos <= text.size()) {
    int rc = pcre2_match(compiled.keyword, subject, text.size(), pos, PCRE2_NO_UTF_CHECK, data.keyword, nullptr);
    if (rc < 0) break;
    const std::size_t hit = pcre2_get_ovector_pointer(data.keyword)[0];
    line += static_cast<std::uint32_t>(std::count(text.begin() + counted, text.begin() + hit, '\n'));
    counted = hit;
    // The line start is sought back no further than pos, which is itself a line start.
    std::size_t start = hit;
    while (start > pos && text[start - 1] != '\n') --start;
    std::size_t end = text.find('\n', hit);
    if (end == std::string_view::npos) end = text.size();
    std::string_view one = text.substr(start, end - start);
    // Only LF ends a line; a CRLF line keeps its "\r" until here, so it never reaches the comment
    // text.
    if (!one.empty() && one.back() == '\r') one.remove_suffix(1);

    rc = pcre2_match(compiled.todo, reinterpret_cast<PCRE2_SPTR>(one.data()), one.size(), 0,
                     PCRE2_NO_UTF_CHECK, data.todo, nullptr);
    if (rc >= 3) {
      // Ovector pairs 1 and 2 hold group 1, the keyword, and group 2, the rest of the line.
      const PCRE2_SIZE* groups = pcre2_get_ovector_pointer(data.todo);
      std::string kind(one.substr(groups[2], groups[3] - groups[2]));
      // Upper-casing is ASCII only; a keyword spelt with the Kelvin sign keeps those bytes in
      // kind.
      for (char& c : kind) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      out.push_back(TodoComment{std::string(file), line, std::move(kind),
                                comment_text(one.substr(groups[4], groups[5] - groups[4]))});
      ++taken;
    }
    // At the last line end == text.size(), so pos becomes one past the end and the loop stops.
    pos = end + 1;
  }
}

FileCounts count_files_and_grep_todos(int root_fd, unsigned threads, const std::atomic<bool>* cancel) {
  // Zero threads is raised to one so that workers has an entry for each index the walk passes.
  threads = std::max(1u, threads);
  std::vector<Worker> workers(threads);
  Collector collector;

  platform::WalkOptions options;
  options.threads = threads;
  options.cancel = cancel;
  // Prunes hidden, dependency and build folders by name; the second argument is unused.
  options.enter = [](std::string_view name, std::uint32_t) { return !is_skipped_dir_name(name); };
  options.visit = [&](unsigned index, const platform::WalkEntry& entry) {
    // Symlinks, pipes and other non-regular entries are neither counted nor searched.
    if (entry.type != platform::EntryType::regular) return;
    Worker& worker = workers[index];
    std::string_view raw;
    // Gives the same key as extension_key, but valid UTF-8 is copied straight into the reused key
    // buffer.
    if (!raw_extension(entry.name, raw)) {
      worker.key = "(none)";
    } else if (platform::is_valid_utf8(raw)) {
      worker.key.assign(raw);
      lower_ascii(worker.key);
    } else {
      worker.key = platform::lossy_utf8(raw);
      lower_ascii(worker.key);
    }
    // The lookup goes by string_view through the transparent hash, so a std::string is built only
    // for a new key.
    auto it = worker.counts.find(std::string_view(worker.key));
    if (it == worker.counts.end()) {
      worker.counts.emplace(worker.key, 1);
    } else {
      ++it->second;
    }
    ++worker.total;
    // can_skip is checked before any read, so once the collector is full, files past its cutoff
    // cost no I/O.
    if (is_todo_extension(worker.key) && !collector.can_skip(entry.position())) {
      search_file(entry, worker, collector);
    }
  };
  platform::walk_tree(root_fd, options);

  FileCounts result;
  for (Worker& worker : workers) {
    // std::map orders the merged keys by byte value, whatever order the workers counted them in.
    for (auto& [key, count] : worker.counts) result.by_extension[key] += count;
    result.total_files += worker.total;
  }
  result.todos = collector.take();
  return result;
}

}  // namespace tolvane::scanner

#include "activity/change_context.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "git/runner.h"
#include "git/text.h"
#include "lib/ascii.h"
#include "platform/credential_mask.h"
#include "platform/files.h"

namespace tolvane::activity {

namespace {

constexpr std::chrono::milliseconds kSourceReadLimit{3000};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// How many bytes at the end of `bytes` are the start of a character that does not end.
std::size_t incomplete_tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, n); ++back) {
    auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// `bytes` as text when they are valid UTF-8, or nothing. With `cut` (the read stopped
// early), a character left incomplete at the very end is dropped first.
std::optional<std::string> utf8_text(std::string_view bytes, bool cut) {
  if (cut) bytes.remove_suffix(incomplete_tail(bytes));
  std::string text = platform::lossy_utf8(bytes);
  if (text != bytes) return std::nullopt;
  return text;
}

}  // namespace

bool safe_source(std::string_view path) {
  if (!allowed_path(path)) return false;
  std::string lower = ascii_lower(path);
  std::string_view rest = lower;
  std::string_view last;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (!segment.empty() && segment.front() == '.') return false;
    if (contains(segment, "secret") || contains(segment, "credential")) return false;
    if (segment == "id_ed25519" || segment == "id_rsa") return false;
    last = segment;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = last.substr(dot + 1);
  return std::find(SOURCE_EXTENSIONS.begin(), SOURCE_EXTENSIONS.end(), extension) != SOURCE_EXTENSIONS.end();
}

std::string redact(std::string_view text) {
  // Found over the whole text, so that a value on the line after its name (a YAML block, an
  // XML element) is masked even when the name's line is omitted.
  const auto credentials = platform::credential_spans(text);
  std::string out;
  out.reserve(text.size());
  bool in_key_block = false;
  bool first = true;
  auto span = credentials.begin();
  for (std::string_view line : git::split_lines(text)) {
    std::string lower = ascii_lower(line);
    bool sensitive = in_key_block;
    if (!in_key_block && contains(lower, "-----begin") && contains(lower, "private key")) {
      in_key_block = true;
      sensitive = true;
    } else if (in_key_block && contains(lower, "-----end")) {
      in_key_block = false;
    }
    for (std::string_view marker : REDACTION_MARKERS) {
      if (sensitive) break;
      sensitive = contains(lower, marker);
    }
    if (!first) out.push_back('\n');
    first = false;
    if (sensitive) {
      out += REDACTED_LINE;
      continue;
    }
    // The line with the parts of credential spans that fall on it masked.
    const std::size_t begin = static_cast<std::size_t>(line.data() - text.data()), end = begin + line.size();
    while (span != credentials.end() && span->second <= begin) ++span;
    std::size_t copied = begin;
    for (auto s = span; s != credentials.end() && s->first < end; ++s) {
      std::size_t from = std::max(s->first, begin), to = std::min(s->second, end);
      out.append(text.substr(copied, from - copied));
      out.append(platform::CREDENTIAL_REPLACEMENT);
      copied = to;
    }
    out.append(text.substr(copied, end - copied));
  }
  return out;
}

std::optional<std::string> read_source_excerpt(const std::filesystem::path& path) {
  auto file = platform::read_file_head(path, EXCERPT_BYTE_LIMIT, platform::Links::refuse);
  if (!file) return std::nullopt;
  return utf8_text(file->bytes, file->truncated);
}

Result<ChangeContext> read_change_context(const std::string& folder, Runtime& runtime) {
  auto snapshot = take_snapshot(folder, runtime);
  if (!snapshot) return std::move(snapshot).take_error();

  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) return fail(platform::system_error_text(ec.value()));

  ChangeContext context;
  context.snapshot = std::move(*snapshot);
  // Commit messages go out with the excerpts: a key pasted into one is masked there too.
  for (git::GitCommit& commit : context.snapshot.git.recent_commits) commit.message = platform::mask_credentials(commit.message);
  if (context.snapshot.git.last_commit_message)
    context.snapshot.git.last_commit_message = platform::mask_credentials(*context.snapshot.git.last_commit_message);
  const git::GitStatus& git = context.snapshot.git;
  const bool can_diff = git.is_repo && !git.recent_commits.empty();
  std::size_t tries = CHANGE_CONTEXT_FILE_LIMIT;

  for (const ObservedFile& file : context.snapshot.files) {
    if (tries == 0) break;
    if (!safe_source(file.path)) continue;
    --tries;
    std::filesystem::path full = root / file.path;

    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) continue;
    std::filesystem::path resolved = std::filesystem::canonical(full, ec);
    if (!ec && !platform::lies_inside(resolved, root)) continue;

    if (can_diff && !file.status.empty() && file.status != "??") {
      // A submodule is not looked into: that would start a Git under its own configuration.
      auto diff = git::git_bytes(root, {"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--unified=2",
                                        "--ignore-submodules=all", "HEAD", "--", file.path});
      if (diff && !diff->empty()) {
        std::string_view head = std::string_view(*diff).substr(0, EXCERPT_BYTE_LIMIT);
        context.excerpts.push_back({file.path, DIFF_EXCERPT, redact(platform::lossy_utf8(head))});
        continue;
      }
    }

    std::optional<std::optional<std::string>> read;
    try {
      read = runtime.run_blocking_for([full] { return read_source_excerpt(full); }, kSourceReadLimit);
    } catch (const std::exception&) {
      continue;
    }
    if (read && *read) context.excerpts.push_back({file.path, SOURCE_EXCERPT, redact(**read)});
  }

  std::size_t listed = context.snapshot.files.size();
  context.omitted = listed > context.excerpts.size() ? listed - context.excerpts.size() : 0;
  return context;
}

nlohmann::ordered_json to_json(const ChangeContext& context) {
  nlohmann::ordered_json excerpts = nlohmann::ordered_json::array();
  for (const ChangeExcerpt& excerpt : context.excerpts) {
    excerpts.push_back({{"path", excerpt.path}, {"kind", excerpt.kind}, {"text", excerpt.text}});
  }
  return {{"snapshot", to_json(context.snapshot)}, {"excerpts", std::move(excerpts)}, {"omitted", context.omitted}};
}

}  // namespace tolvane::activity

/*
 * Picks a project's icon by walking its folder tree on several threads and scoring every
 * candidate. Image files are scored by name, type, parent folder and depth, and HTML files by an
 * inline data-URL icon in a link tag. Each walk thread owns one Worker with counters and its best
 * find, so visits need no locking. scan_for_icon then merges the workers and breaks score ties by
 * walk order, so the result does not depend on thread timing. Only the winner is read: an inline
 * icon is already a data URL, while an image file is opened again relative to the root folder's
 * descriptor.
 */
#include "icon/icon_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "icon/html_icon.h"
#include "platform/files.h"

namespace tolvane::icon {

namespace {

// The index of each name is its bit in Worker::extensions. visit looks here for every extension
// that extension_to_mime accepts, and this list holds the same seven.
constexpr std::array<std::string_view, 7> kImageExtensions = {"gif", "ico", "jpeg", "jpg", "png", "svg", "webp"};

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool starts_with_any(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view p) { return value.starts_with(p); });
}

// The last component's name the way a path library sees it: trailing slashes and "."
// components do not count; "/" and ".." have none.
std::string root_folder_name(std::string_view root) {
  // Examples: "/home/u/Proj/" gives "proj", "a/b/." gives "b", and both "/" and "x/.." give an
  // empty name.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= root.size()) {
    std::size_t slash = root.find('/', start);
    if (slash == std::string_view::npos) slash = root.size();
    std::string_view part = root.substr(start, slash - start);
    // Skipping empty parts absorbs repeated and trailing slashes.
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  if (parts.empty() || parts.back() == "..") return {};
  return lower_ascii(platform::lossy_utf8(parts.back()));
}

struct Best {
  bool found = false;
  int score = 0;
  platform::WalkPosition position;
  bool inline_icon = false;
  std::string data_url;       // inline icons
  std::string relative_path;  // the image or HTML file
};

// Strictly higher wins; on a tie the one a one-threaded walk meets first.
bool better(int score, const platform::WalkPosition& position, const Best& best) {
  // Example: a score of 90 beats 85 outright, and two finds scoring 90 go to the one whose walk
  // position orders first.
  if (!best.found || score > best.score) return true;
  return score == best.score && platform::walk_order_less(position, best.position);
}

// Aligning to 64 bytes keeps each worker on its own cache line, so counters bumped by different
// threads do not share one.
struct alignas(64) Worker {
  std::uint32_t images_considered = 0, candidates = 0, oversized = 0, inline_html = 0;
  std::uint32_t extensions = 0;  // bit i: kImageExtensions[i] was met
  Best best;
  std::string buffer;
};

void consider(Worker& worker, int score, const platform::WalkEntry& entry, std::string data_url) {
  platform::WalkPosition position = entry.position();
  if (!better(score, position, worker.best)) return;
  // The relative path is built only when the entry becomes the new best.
  worker.best = Best{true, score, std::move(position), !data_url.empty(), std::move(data_url),
                     platform::relative_path(*entry.dir, entry.name)};
}

void visit(Worker& worker, const platform::WalkEntry& entry, std::string_view root_name) {
  if (entry.type != platform::EntryType::regular) return;
  std::size_t dot = entry.name.rfind('.');
  // A name with no dot, or with only a leading dot such as ".png", has no extension and is
  // skipped.
  if (dot == std::string_view::npos || dot == 0) return;
  std::string_view raw_extension = entry.name.substr(dot + 1);
  if (!platform::is_valid_utf8(raw_extension)) return;
  const std::string extension = lower_ascii(std::string(raw_extension));

  if (auto mime = extension_to_mime(extension)) {
    auto known = std::find(kImageExtensions.begin(), kImageExtensions.end(), extension);
    // Counted before any name filtering, so considered_extensions reports every image type that
    // was met.
    worker.extensions |= 1u << (known - kImageExtensions.begin());
    ++worker.images_considered;
    const std::string name = lower_ascii(platform::lossy_utf8(entry.name));
    // Names listed in ICON_TEMPLATE_FILES count as images considered but never become candidates;
    // the whole lower-cased name is compared.
    if (std::find(std::begin(ICON_TEMPLATE_FILES), std::end(ICON_TEMPLATE_FILES), name) != std::end(ICON_TEMPLATE_FILES)) {
      return;
    }
    auto score = name_score(std::string_view(name).substr(0, name.rfind('.')));
    if (!score) return;
    struct stat st {};
    // The size is read without following links, from the entry's own folder descriptor.
    if (::fstatat(entry.dir_fd, entry.c_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (static_cast<std::uint64_t>(st.st_size) > IMAGE_SIZE_LIMIT) {
      ++worker.oversized;
      return;
    }
    ++worker.candidates;
    // Example: "icon.png" inside a folder named "icons" at entry.depth 1 scores 90 + 5 + 20 - 2 =
    // 113.
    int total = *score + type_bonus(extension) + parent_folder_boost(*entry.dir, root_name) -
                2 * static_cast<int>(entry.depth);
    consider(worker, total, entry, "");
    return;
  }

  if (extension != "html" && extension != "htm") return;
  // HTML files are opened without following links, and they must fit HTML_SIZE_LIMIT and be valid
  // UTF-8, as first_inline_icon requires.
  auto file = platform::RegularFile::open_at(entry.dir_fd, entry.c_name, platform::Links::refuse);
  if (!file || file->size() > HTML_SIZE_LIMIT) return;
  // The per-worker buffer is reused for every HTML file this thread reads.
  auto more = file->read_head(HTML_SIZE_LIMIT, worker.buffer);
  if (!more || *more || !platform::is_valid_utf8(worker.buffer)) return;
  auto href = first_inline_icon(worker.buffer);
  if (!href || href->size() > INLINE_URL_LIMIT) return;
  ++worker.inline_html;
  // An inline icon gets no name or type score: a fixed INLINE_ICON_SCORE, adjusted by folder and
  // depth.
  int total = INLINE_ICON_SCORE + parent_folder_boost(*entry.dir, root_name) - 2 * static_cast<int>(entry.depth);
  consider(worker, total, entry, std::string(*href));
}

}  // namespace

// Rules are checked from most to least specific, and the first match wins. Examples: "icon@2x"
// gives 90, "logo2" 85, "logo-dark" 70, "mylogo" 40, "bookmark" 25, and "readme" gives nothing.
std::optional<int> name_score(std::string_view stem) {
  if (one_of(stem, {"logo-icon", "logo_icon"})) return 100;
  if (one_of(stem, {"appicon", "app-icon", "app_icon"}) ||
      starts_with_any(stem, {"app-icon-", "app_icon-", "appicon-", "appicon@"})) {
    return 95;
  }
  if (stem == "icon" || starts_with_any(stem, {"icon-", "icon_", "icon@"})) return 90;
  if (stem == "logo" || (stem.size() > 4 && stem.starts_with("logo") && stem[4] >= '0' && stem[4] <= '9')) return 85;
  if (starts_with_any(stem, {"apple-touch-icon", "apple_touch_icon"})) return 78;
  if (stem.starts_with("ic_launcher") || one_of(stem, {"mark", "glyph", "symbol", "brandmark"})) return 75;
  if (starts_with_any(stem, {"logo-", "logo_"})) return 70;
  if (stem.starts_with("brand")) return 65;
  if (stem.starts_with("favicon")) return 55;
  if (stem.find("logo") != std::string_view::npos) return 40;
  if (stem.find("icon") != std::string_view::npos) return 35;
  if (stem.find("brand") != std::string_view::npos || stem.find("mark") != std::string_view::npos) return 25;
  return std::nullopt;
}

int type_bonus(std::string_view extension) {
  if (extension == "png") return 5;
  if (extension == "svg") return 4;
  if (extension == "webp") return 3;
  if (extension == "ico") return 2;
  if (extension == "jpg" || extension == "jpeg") return 1;
  return 0;
}

int parent_folder_boost(const platform::WalkNode& dir, std::string_view root_name) {
  // A folder without a parent is the root itself, and then the root's own name from
  // root_folder_name is used.
  const std::string pname = dir.parent ? lower_ascii(platform::lossy_utf8(dir.name)) : std::string(root_name);
  if (pname.size() > 10 && pname.ends_with(".appiconset")) return 30;
  if (pname.starts_with("mipmap")) return 25;
  if (one_of(pname, {"icon", "icons"})) return 20;
  if (pname == "branding") return 18;
  if (one_of(pname, {"logo", "logos"})) return 15;
  if (one_of(pname, {"assets", "static", "public", "resources", "src-tauri"})) return 5;
  const platform::WalkNode* node = &dir;
  // The folder names above take precedence. Otherwise up to eight folders, from this one upward,
  // are checked for documentation or test names, which give -20; the root is never checked here.
  for (int step = 0; step < 8 && node; ++step) {
    if (!node->parent) return 0;  // the root
    const std::string name = lower_ascii(platform::lossy_utf8(node->name));
    if (one_of(name, {"doc", "docs", "test", "tests", "spec", "demos", "example", "examples", "fixtures", "__tests__",
                      "screenshots"})) {
      return -20;
    }
    node = node->parent.get();
  }
  return 0;
}

IconScanReport scan_for_icon(const std::string& root) {
  IconScanReport report;
  auto root_fd = platform::open_directory(root);
  // A root that cannot be opened gives an empty report with no icon.
  if (!root_fd) return report;
  const std::string root_name = root_folder_name(root);
  const unsigned threads = platform::walk_threads();
  std::vector<Worker> workers(threads);

  platform::WalkOptions options;
  options.threads = threads;
  options.max_depth = ICON_WALK_DEPTH;
  // Hidden folders and the folders named in ICON_SKIP_DIRS are not entered.
  options.enter = [](std::string_view name, std::uint32_t) {
    return !name.starts_with('.') &&
           std::find(std::begin(ICON_SKIP_DIRS), std::end(ICON_SKIP_DIRS), name) == std::end(ICON_SKIP_DIRS);
  };
  // The walk passes the index of the calling thread, so each thread updates only its own worker.
  options.visit = [&](unsigned index, const platform::WalkEntry& entry) { visit(workers[index], entry, root_name); };
  platform::walk_tree(root_fd->get(), options);

  Best best;
  std::uint32_t extensions = 0;
  for (Worker& worker : workers) {
    report.images_considered += worker.images_considered;
    report.candidates += worker.candidates;
    report.oversized += worker.oversized;
    report.inline_html_candidates += worker.inline_html;
    extensions |= worker.extensions;
    // Merging through better keeps the earliest walk position on a tie, whatever the order of the
    // workers.
    if (worker.best.found && better(worker.best.score, worker.best.position, best)) best = std::move(worker.best);
  }
  for (std::size_t i = 0; i < kImageExtensions.size(); ++i) {
    if (extensions & (1u << i)) report.considered_extensions.emplace_back(kImageExtensions[i]);
  }
  if (!best.found) return report;
  // The root joined with the winner's relative path, used only as the reported source path.
  const std::string path = (std::filesystem::path(root) / best.relative_path).native();
  if (best.inline_icon) {
    report.icon = ProjectIcon{std::move(best.data_url), platform::lossy_utf8(path)};
  } else {
    // The image is read again inside the root folder, so the icon can still come out empty if the
    // file has changed meanwhile; the counters are kept either way.
    report.icon = read_as_data_url_within(root_fd->get(), best.relative_path, path);
  }
  return report;
}

nlohmann::ordered_json to_json(const std::optional<ProjectIcon>& icon) {
  // No icon is reported as JSON null.
  if (!icon) return nullptr;
  return {{"data_url", icon->data_url}, {"source_path", icon->source_path}};
}

nlohmann::ordered_json to_json(const IconScanReport& report) {
  return {{"icon", to_json(report.icon)},
          {"images_considered", report.images_considered},
          {"candidates", report.candidates},
          {"oversized", report.oversized},
          {"inline_html_candidates", report.inline_html_candidates},
          {"considered_extensions", report.considered_extensions}};
}

}  // namespace tolvane::icon

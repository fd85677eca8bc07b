/*
 * Decides whether a newer signed build is offered and, if so, downloads, verifies and installs it
 * over the running program. updater turns the app settings into an Updater holding the HTTPS
 * endpoint, the parsed key, the time limit and a user agent. check_release fetches the manifest,
 * and read_manifest yields a Release only when its version is newer. install_release checks the
 * signature's trusted comment and signed version before downloading, then streams the file into a
 * PartialFile beside the installed one while hashing it. remove_update_leftovers,
 * check_replaceable and running_executable locate the installed file and judge whether it can be
 * replaced.
 */
#include "updates/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fmt/format.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/files.h"
#include "platform/json_text.h"
#include "updates/https.h"

namespace tolvane::updates {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInvalidManifest = "The update server's answer is not a valid update manifest.";

Error os_error(int code) { return fail(platform::system_error_text(code)); }

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The scheme of `url` in lower case, or nullopt when the text is not a URL.
std::optional<std::string> scheme_of(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  std::string text(url);
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so an http or unknown scheme reaches the
  // caller's comparison instead of reading as not a URL.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  std::string out = scheme;
  curl_free(scheme);
  return out;
}

// Parses dotted decimal parts and drops trailing zeros, keeping at least one: "1.2.0" and "1.2"
// both give [1, 2] and "0.0" gives [0], while "", "1..2", "1.2a" and a part beyond 64 bits give
// nullopt.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  std::vector<std::uint64_t> parts;
  while (true) {
    std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
  return parts;
}

std::string platform_text() {
  struct utsname name {};
  if (::uname(&name) != 0) return "Linux";
  return fmt::format("{} {}", name.sysname, name.machine);
}

const std::string* text_field(const nlohmann::ordered_json& manifest, const char* key) {
  auto it = manifest.find(key);
  // A key that is missing and a key holding a non-string both give null.
  return it != manifest.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

Result<bool> is_newer(std::string_view offered, std::string_view current) {
  auto a = parse_version(offered);
  auto b = parse_version(current);
  // The message names the first text that does not parse, which is the offered one when both fail.
  if (!a || !b) return fail(fmt::format("The version \"{}\" is not a dotted version number.", a ? current : offered));
  // Vectors compare part by part as numbers: [1, 10] beats [1, 9], and [1, 2, 1] beats [1, 2]
  // because an equal prefix loses to the longer vector.
  return *a > *b;
}

Result<std::optional<Updater>> updater(const AppConfig& config) {
  if (config.updates_url.empty()) return std::optional<Updater>();
  auto scheme = scheme_of(config.updates_url);
  if (!scheme) return fail("Invalid update URL.");
  // A non-HTTPS URL or a missing key fails, rather than turning updates off.
  if (*scheme != "https" || config.updates_public_key.empty()) {
    return fail("Signed HTTPS updates are not configured.");
  }
  auto key = minisign::parse_public_key_setting(config.updates_public_key);
  if (!key) return std::move(key).take_error();
  // The user agent reads product/version (system machine), built from the settings and uname.
  return std::optional<Updater>(Updater{std::string(config.updates_url), *key, UPDATE_TIMEOUT,
                                        fmt::format("{}/{} ({})", config.product_name, config.version,
                                                    platform_text())});
}

Result<std::optional<Release>> check_release(const Updater& updater, std::string_view current_version) {
  std::string body;
  auto status = https_get({updater.endpoint, updater.timeout, MANIFEST_LIMIT, updater.user_agent},
                          [&](std::string_view piece) {
                            body += piece;
                            return Status();
                          });
  if (!status) return std::move(status).take_error();
  // A non-2xx answer leaves the body empty, since https_get keeps it from the sink, so only the
  // status is reported.
  if (*status < 200 || *status > 299) {
    return fail(fmt::format("The update server answered with status {}.", status_text(*status)));
  }
  return read_manifest(body, current_version);
}

Result<std::optional<Release>> read_manifest(std::string_view body, std::string_view current_version) {
  auto parsed = platform::parse_json(body);
  if (!parsed || !parsed->is_object()) return fail(std::string(kInvalidManifest));
  const nlohmann::ordered_json& manifest = *parsed;
  const std::string* version = text_field(manifest, "version");
  if (!version) return fail(std::string(kInvalidManifest));
  auto newer = is_newer(*version, current_version);
  if (!newer) return std::move(newer).take_error();
  // An answer that is not newer ends here, before url and signature are required.
  if (!*newer) return std::optional<Release>();

  const std::string* url = text_field(manifest, "url");
  const std::string* signature = text_field(manifest, "signature");
  auto notes = manifest.find("notes");
  // notes may be absent, null or a string; any other type makes the manifest invalid.
  bool notes_fit = notes == manifest.end() || notes->is_null() || notes->is_string();
  if (!url || !signature || !notes_fit) return fail(std::string(kInvalidManifest));
  Release release{*version, std::nullopt, *url, *signature};
  if (notes != manifest.end() && notes->is_string()) release.notes = notes->get<std::string>();
  return std::optional<Release>(std::move(release));
}

// The trusted comment holds tab-separated fields, so "a\tversion: 1.4\tb" gives "1.4"; one space
// after the colon is dropped, and a second version field or an empty one fails.
Result<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view kField = "version:";
  constexpr std::string_view kNone = "The update signature does not name the version it was made for.";
  std::optional<std::string_view> version;
  while (true) {
    std::size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.starts_with(kField)) {
      field.remove_prefix(kField.size());
      if (!field.empty() && field.front() == ' ') field.remove_prefix(1);
      if (version || field.empty()) return fail(std::string(kNone));
      version = field;
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  if (!version) return fail(std::string(kNone));
  return std::string(*version);
}

Status install_release(const Updater& updater, const Release& release, std::string_view current_version,
                       const fs::path& executable) {
  auto signature = minisign::parse_signature(release.signature);
  if (!signature) return std::move(signature).take_error();
  if (scheme_of(release.url) != std::optional<std::string>("https")) {
    return fail("The update server offers a download that is not served over HTTPS.");
  }
  // The version is bound to the file by the signer: an endpoint cannot offer an older,
  // genuinely signed build under a newer number.
  TOLVANE_TRY(minisign::verify_trusted_comment(updater.key, *signature));
  // Both version checks run on the signed comment before any byte is downloaded.
  auto version = signed_version(signature->trusted_comment);
  if (!version) return std::move(version).take_error();
  // The versions are compared as text, so a signed "1.2.0" does not match an offered "1.2", even
  // though is_newer treats the two as equal.
  if (*version != release.version) {
    return fail(fmt::format("The update was signed as version {}, not as the offered {}.", *version, release.version));
  }
  auto newer = is_newer(*version, current_version);
  if (!newer) return std::move(newer).take_error();
  if (!*newer) {
    return fail(fmt::format("The update is signed as version {}, which is not newer than the running {}.", *version,
                            current_version));
  }

  std::error_code ec;
  // Resolving symlinks makes the real file the one replaced and its folder the one written in.
  fs::path target = fs::canonical(executable, ec);
  if (ec) return os_error(ec.value());
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return fail("The installed program is not a regular file.");

  // Written beside the installed file, so that the final rename stays within one file
  // system, as a file without a name until it is complete: a failure or a kill midway leaves
  // nothing there. What a killed download of another kind left is cleared first.
  remove_update_leftovers(target);
  auto file = platform::PartialFile::create(target);
  if (!file) return std::move(file).take_error();

  minisign::Digest digest;
  // Each piece is hashed and written; a write error stops the transfer and comes back as
  // https_get's error.
  auto status = https_get({release.url, updater.timeout, PACKAGE_LIMIT, updater.user_agent},
                          [&](std::string_view piece) {
                            digest.update(piece);
                            return file->write(piece);
                          });
  if (!status) return std::move(status).take_error();
  if (*status < 200 || *status > 299) {
    return fail(fmt::format("`Download request failed with status: {}`", status_text(*status)));
  }
  // The mode is set and the file moved into place only after the whole download verifies.
  TOLVANE_TRY(minisign::verify(updater.key, *signature, digest.finish()));

  // Only the permission bits are copied; setuid, setgid and sticky bits are not carried over.
  TOLVANE_TRY(file->set_mode(st.st_mode & 0777));
  return file->replace();
}

void remove_update_leftovers(const fs::path& executable) {
  std::error_code ec;
  fs::path target = fs::canonical(executable, ec);
  // Clearing goes only as far as it can; a path that cannot be resolved clears nothing.
  if (ec) return;
  const std::string name = target.filename().string();
  // The names earlier versions gave their downloads carry no process.
  const std::string earlier = "." + name + ".update-";
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // For a program named app, ".app.update-1234" matches, while ".app.update-" and
    // ".app.update-12x" do not.
    bool leftover = entry.starts_with(earlier) && entry.size() > earlier.size() &&
                    entry.find_first_not_of("0123456789", earlier.size()) == std::string::npos;
    struct stat st {};
    // lstat keeps a symlink from counting as a file; only regular files owned by the effective
    // user are removed.
    if (leftover && ::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      ::unlink(it->path().c_str());
    }
  }
  platform::remove_ended_partials(target.parent_path(), name);
}

namespace {

// Whether the permission bits of `st` grant this process's user write access, as they read
// for its owner, group or others; root's override of them does not count.
bool bits_allow_writing(const struct stat& st) {
  // For the owner, the owner's bits alone decide, even when the group or other bits would allow
  // writing.
  if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
  bool in_group = st.st_gid == ::getegid();
  if (!in_group) {
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count && !in_group; ++i) in_group = groups[static_cast<std::size_t>(i)] == st.st_gid;
  }
  return (st.st_mode & (in_group ? S_IWGRP : S_IWOTH)) != 0;
}

// /usr and everything in it but /usr/local: where distributions install their packages.
bool in_package_tree(const fs::path& folder) {
  return platform::lies_inside(folder, "/usr") && !platform::lies_inside(folder, "/usr/local");
}

}  // namespace

Status check_replaceable(const fs::path& executable) {
  std::error_code ec;
  fs::path target = fs::canonical(executable, ec);
  if (ec) return os_error(ec.value());
  const fs::path folder = target.parent_path();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return os_error(errno);
  // Every check must pass: the folder lies outside the package tree, the bits allow writing, and
  // faccessat agrees for the effective ids, which also takes in read-only mounts and root's
  // override.
  if (in_package_tree(folder) || !bits_allow_writing(st) || ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
    return fail(std::string(kPackageManaged));
  }
  return {};
}

Result<fs::path> running_executable() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return os_error(ec.value());
  // Once the file was replaced, the kernel names the old one "... (deleted)"; the new
  // file sits at the original path.
  static constexpr std::string_view kDeleted = " (deleted)";
  std::string text = path.string();
  // The suffix is cut only when no file by that full name exists, so a path that truly ends in "
  // (deleted)" is kept.
  if (text.ends_with(kDeleted) && !fs::exists(path)) text.resize(text.size() - kDeleted.size());
  return fs::path(text);
}

}  // namespace tolvane::updates

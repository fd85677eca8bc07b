// The update client: built from the release-channel build settings, it asks the
// endpoint for its manifest {"version", "notes", "url", "signature"}, and installs an
// offered build only after its minisign signature verified against the built-in key and
// its signed trusted comment ("version: X.Y.Z") named the version on offer.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_config.h"
#include "lib/result.h"
#include "updates/minisign.h"

namespace tolvane::updates {

inline constexpr std::chrono::milliseconds UPDATE_TIMEOUT{30'000};
inline constexpr std::uint64_t MANIFEST_LIMIT = 1 << 20;          // 1 MiB
inline constexpr std::uint64_t PACKAGE_LIMIT = 512ull << 20;      // 512 MiB

struct Updater {
  std::string endpoint;
  minisign::PublicKey key;
  std::chrono::milliseconds timeout = UPDATE_TIMEOUT;
  std::string user_agent;  // names the app version and platform
};

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;        // of the new executable
  std::string signature;  // the text of its minisign signature file
};

// The client for this build; nullopt when no endpoint is configured. Fails with
// "Invalid update URL." or "Signed HTTPS updates are not configured.", or with the
// key's own sentence when the public key cannot be read.
Result<std::optional<Updater>> updater(const AppConfig& config);

// What the endpoint offers: nullopt unless its version is a greater dotted version than
// `current_version`.
Result<std::optional<Release>> check_release(const Updater& updater, std::string_view current_version);

// The release a manifest body offers, read as check_release reads the endpoint's answer:
// nullopt unless its version is greater than `current_version`. Fails with "The update
// server's answer is not a valid update manifest." or the version's own sentence.
Result<std::optional<Release>> read_manifest(std::string_view body, std::string_view current_version);

// Before anything is downloaded, the signature's trusted comment must verify and name the
// release's own version, which must be newer than `current_version`: an old build, however
// genuinely signed, is never installed as a newer one. Then downloads the release beside
// `executable`, into a file that has no name until it is complete, verifies its signature
// while it arrives, gives it the installed file's permission bits, flushes it and renames it
// over the executable. On any failure, or a kill midway, the installed file is unchanged and
// nothing is left beside it. Where the file system has no unnamed files, the download is
// written under a temporary name "NAME.PID.N.partial" beside the executable instead.
Status install_release(const Updater& updater, const Release& release, std::string_view current_version,
                       const std::filesystem::path& executable);

// Removes what killed downloads left beside `executable` (links resolved): the temporary
// files of processes that no longer run, and the ".NAME.update-N" files of earlier versions.
// A download of a process that still runs is left alone. Nothing there, or a folder that
// cannot be read, is not a failure.
void remove_update_leftovers(const std::filesystem::path& executable);

// The version a trusted comment names: its one tab-separated field "version: X.Y.Z" (the
// space after the colon optional), as `minisign -S ... -t "version: X.Y.Z"` writes it.
// Fails with one sentence when there is none, or more than one.
Result<std::string> signed_version(std::string_view trusted_comment);

// Whether `offered` is a greater dotted version ("1.10.0" > "1.9.2"; "1.2" == "1.2.0").
// Fails unless both are dot-separated whole numbers.
Result<bool> is_newer(std::string_view offered, std::string_view current);

// The refusal of an install into a copy the user cannot replace.
inline constexpr std::string_view kPackageManaged =
    "Tolvane was installed by your system's package manager; update it there.";

// Succeeds when an update may replace `executable` (links resolved) in place: a copy the
// user put in a folder of their own, such as ~/.local/bin. Fails with kPackageManaged when
// the folder lies in the package manager's tree (/usr, outside /usr/local), when its
// permission bits do not let this user write to it (read as they apply to the folder's
// owner, group or others, so a folder made read-only counts as such for root too), or when
// the kernel refuses writing there (a read-only mount, an access list).
Status check_replaceable(const std::filesystem::path& executable);

// The file this process runs from (/proc/self/exe), even after it was replaced.
Result<std::filesystem::path> running_executable();

}  // namespace tolvane::updates

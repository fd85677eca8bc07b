#include "projectbase/projectbase_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/files.h"

namespace tolvane::projectbase {

namespace {

std::filesystem::path file_in(const std::string& folder) {
  return std::filesystem::path(folder) / PROJECTBASE_FILE_NAME;
}

constexpr const char* kRefuseLink = "Refusing to overwrite a symbolic link named .projectbase.md.";

}  // namespace

bool has_projectbase(const std::string& folder) {
  struct stat st {};
  if (::lstat(file_in(folder).c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    // The reader's rule: a link that leads out of the project is as if nothing were there.
    platform::UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return false;
    int code = 0;
    auto opened = platform::RegularFile::open_at(dir.get(), PROJECTBASE_FILE_NAME, platform::Links::within, &code);
    if (!opened && code == EXDEV) return false;
  }
  return ::stat(file_in(folder).c_str(), &st) == 0;
}

Result<std::optional<ProjectbaseFile>> read_projectbase(const std::string& folder) {
  const auto file = file_in(folder);
  int code = 0;
  platform::UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    code = errno;
    if (code == ENOENT) return std::optional<ProjectbaseFile>();
    return fail(platform::system_error_text(code));
  }
  // A link is followed only to a file inside the project; one that leads out of it is
  // passed over as if the file were not there.
  auto opened = platform::RegularFile::open_at(dir.get(), PROJECTBASE_FILE_NAME, platform::Links::within, &code);
  if (!opened) {
    if (code == ENOENT || code == EXDEV) return std::optional<ProjectbaseFile>();
    return std::move(opened).take_error();
  }
  std::string bytes;
  auto more = opened->read_head(READ_LIMIT, bytes);
  if (!more) return std::move(more).take_error();
  return std::optional<ProjectbaseFile>(
      ProjectbaseFile{platform::lossy_utf8(file.native()), platform::lossy_utf8(bytes)});
}

Result<std::string> write_projectbase(const std::string& folder, const std::string& content) {
  if (content.size() > WRITE_LIMIT) return fail("Project summary is too large.");
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail("Project folder does not exist: " + folder);
  }
  const auto file = file_in(folder);
  const std::string shown = platform::lossy_utf8(file.native());
  if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(kRefuseLink);
  int code = 0;
  if (Status written = platform::overwrite_file(file, content, &code); !written) {
    if (code == ELOOP) return fail(kRefuseLink);  // a link swapped in after the check
    return fail("Failed to write " + shown + ": " + written.error());
  }
  return shown;
}

}  // namespace tolvane::projectbase

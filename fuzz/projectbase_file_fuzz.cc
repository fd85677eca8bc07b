// A project's ".projectbase.md": written by the page through write_projectbase, edited by
// anyone, read back by read_projectbase and by the project scan.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/temp_folder.h"
#include "platform/fd.h"
#include "platform/files.h"
#include "projectbase/projectbase_file.h"
#include "scanner/package_files.h"

using namespace tolvane;

// Writes the input as the file, then checks that read_projectbase and the scan's summary each read
// back its first bytes, cut at their own limits and made valid UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string folder = fuzz::temp_folder().string();

  auto written = projectbase::write_projectbase(folder, bytes);
  // An input longer than WRITE_LIMIT must be refused, and nothing is read back for it.
  if (bytes.size() > projectbase::WRITE_LIMIT) {
    FUZZ_CHECK(!written.ok());
    return 0;
  }
  FUZZ_CHECK(written.ok());
  auto read = projectbase::read_projectbase(folder);
  FUZZ_CHECK(read.ok() && read->has_value());
  // read_projectbase is expected to return at most READ_LIMIT bytes, with invalid bytes replaced
  // by lossy_utf8.
  const std::string_view head = std::string_view(bytes).substr(0, projectbase::READ_LIMIT);
  FUZZ_CHECK((*read)->content == platform::lossy_utf8(head));
  FUZZ_CHECK((*read)->path == *written);

  // The scan's reader takes a directory descriptor rather than a path, so the folder is opened
  // here first.
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  FUZZ_CHECK(dir.valid());
  auto summary = scanner::read_projectbase_summary(dir.get());
  FUZZ_CHECK(summary.has_value());
  // truncated is set exactly when the input is longer than PROJECTBASE_LIMIT, so an input of
  // exactly that length counts as whole.
  FUZZ_CHECK(summary->truncated == (bytes.size() > scanner::PROJECTBASE_LIMIT));
  FUZZ_CHECK(summary->content == platform::lossy_utf8(std::string_view(bytes).substr(0, scanner::PROJECTBASE_LIMIT)));
  FUZZ_CHECK(platform::is_valid_utf8(summary->content));
  return 0;
}

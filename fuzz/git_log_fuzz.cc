// The output of `git log` in the LOG_FORMAT lines, read as the status and the scan read
// it: lossy UTF-8, split into lines, each line one commit or nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "git/status.h"
#include "git/text.h"
#include "platform/files.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = platform::lossy_utf8({reinterpret_cast<const char*>(data), size});
  for (std::string_view line : git::split_lines(text)) {
    FUZZ_CHECK(line.find('\n') == std::string_view::npos);
    auto commit = git::parse_log_line(line);
    if (!commit) {
      FUZZ_CHECK(line.find('\t') == std::string_view::npos ||
                 line.find('\t', line.find('\t') + 1) == std::string_view::npos);
      continue;
    }
    FUZZ_CHECK(commit->hash.find('\t') == std::string::npos);
    FUZZ_CHECK(commit->short_hash.find('\t') == std::string::npos);
    FUZZ_CHECK(commit->date.find('\t') == std::string::npos);
    FUZZ_CHECK(commit->hash.size() + commit->short_hash.size() + commit->date.size() + commit->message.size() <=
               line.size());
    (void)git::to_json(*commit).dump();
  }
  return 0;
}

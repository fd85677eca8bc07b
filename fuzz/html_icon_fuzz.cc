// An HTML file of the project, searched for an icon embedded in a link tag. The search
// reads only valid UTF-8; other bytes are made valid first, as a file's would be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "icon/html_icon.h"
#include "platform/files.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string html = platform::lossy_utf8({reinterpret_cast<const char*>(data), size});
  auto href = icon::first_inline_icon(html);
  if (!href) return 0;
  FUZZ_CHECK(href->data() >= html.data() && href->data() + href->size() <= html.data() + html.size());
  FUZZ_CHECK(href->size() >= 11 && href->starts_with("data:image/"));
  return 0;
}

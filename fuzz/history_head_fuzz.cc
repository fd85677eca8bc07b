// The first lines of a session file, where discovery looks for the working folder and
// decides whether the session belongs to the project.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "assistant_sessions/discovery.h"
#include "fuzz/check.h"
#include "fuzz/framing.h"
#include "fuzz/temp_folder.h"

using namespace tolvane;
using namespace tolvane::assistant_sessions;

namespace {

// One session file per process, rewritten for every input.
const std::filesystem::path& session_file() {
  static const std::filesystem::path path = fuzz::temp_folder() / "0199-session.jsonl";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::HistoryInput in = fuzz::read_history({reinterpret_cast<const char*>(data), size});
  {
    std::ofstream out(session_file(), std::ios::binary | std::ios::trunc);
    out.write(in.bytes.data(), static_cast<std::streamsize>(in.bytes.size()));
  }
  const std::string provider = in.codex ? "codex" : "claude";
  ProjectMatcher project(in.project);
  auto found = inspect_session_file(session_file(), provider, project);
  if (found) {
    FUZZ_CHECK(found->summary.id == provider + ":0199-session");
    FUZZ_CHECK(found->summary.provider == provider);
    FUZZ_CHECK(found->summary.source == "VS Code" || found->summary.source == "Local session");
    (void)to_json(found->summary).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  return 0;
}

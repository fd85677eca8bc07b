// The Messages API's answer, once it arrived whole: its HTTP status and body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "claude/messages_api.h"
#include "fuzz/check.h"
#include "fuzz/framing.h"
#include "platform/files.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::ReplyInput in = fuzz::read_reply({reinterpret_cast<const char*>(data), size});
  auto reply = claude::read_reply(in.status, in.body, "claude-test");
  if (!reply) {
    FUZZ_CHECK(!reply.error().empty());
    return 0;
  }
  FUZZ_CHECK(in.status >= 200 && in.status <= 299);
  FUZZ_CHECK(reply->model == "claude-test");
  FUZZ_CHECK(platform::is_valid_utf8(reply->text));
  // What the page receives.
  (void)claude::to_json(*reply).dump();
  return 0;
}

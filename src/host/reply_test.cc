#include "host/reply.h"

#include <gtest/gtest.h>

#include "lib/prewritten_json.h"

namespace tolvane::host {
namespace {

using Json = nlohmann::ordered_json;

TEST(Reply, AValuePastTheBoundIsAnsweredWithTheSentenceInBothForms) {
  const std::string refusal = R"({"error":"This reply is larger than 64 MB, the most a reply may carry."})";
  // A tree of strings, and a prewritten text, each a little past 64 MB.
  Json many = Json::array();
  for (int i = 0; i < 17; ++i) many.push_back(std::string(4'000'000, 'x'));
  std::vector<std::uint8_t> long_text(64 * 1024 * 1024 + 1, '1');
  for (bool ensure_ascii : {false, true}) {
    EXPECT_EQ(reply_text(many, ensure_ascii), refusal);
    EXPECT_EQ(reply_text(prewritten_json(long_text), ensure_ascii), refusal);
  }
  // Under it, the envelope is the library's own compact text.
  Json fits = Json::array();
  for (int i = 0; i < 1000; ++i) fits.push_back({{"caf\xC3\xA9", std::string(1000, 'y')}, {"bad", "\xff"}});
  for (bool ensure_ascii : {false, true}) {
    EXPECT_EQ(reply_text(fits, ensure_ascii),
              Json({{"ok", fits}}).dump(-1, ' ', ensure_ascii, Json::error_handler_t::replace));
  }
  EXPECT_EQ(reply_text(fail("No."), false), R"({"error":"No."})");
}

}  // namespace
}  // namespace tolvane::host

// What the page's links hand to the system's opener: the program is started with a `gio`
// of the test's own first on its PATH, which records what it was asked to open.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/served_app.h"
#include "tests/support/temp_dir.h"

namespace tolvane::testing {
namespace {

using Json = nlohmann::ordered_json;

TEST(Links, MailLinksThatAttachFilesAreRefusedAndTheRestOpen) {
  TempDir home;
  const std::filesystem::path bin = home / "bin";
  const std::filesystem::path opened = home / "opened.txt";
  std::filesystem::create_directories(bin);
  write_file(bin / "gio", "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" + opened.string() + "'\n");
  std::filesystem::permissions(bin / "gio", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  ServedApp app(home.path(), {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  ASSERT_TRUE(app.running()) << app.error_output();

  const char* refusal = "This mail link asks to attach a file, which Tolvane does not allow.";
  struct Case {
    std::string url;
    const char* error;  // none: it opens
  } cases[] = {
      {"mailto:a@b.c?attach=/root/.ssh/id_rsa", refusal},
      {"mailto:a@b.c?Attachment=/root/.ssh/id_rsa", refusal},
      {"mailto:a@b.c?ATTACH=%2Froot%2F.ssh%2Fid_rsa", refusal},
      {"mailto:a@b.c?%61ttach=/root/.ssh/id_rsa", refusal},
      {"mailto:a@b.c?%2561ttachment=/etc/passwd", refusal},
      {"mailto:a@b.c?subject=Hi&body=See%20below&attach=/etc/passwd", refusal},
      {"mailto:a@b.c?cc=d@e.f&%41TTACHMENT=/etc/passwd&bcc=g@h.i", refusal},
      {"mailto:a@b.c%3Fattach=/etc/passwd", refusal},
      {"mailto:a@b.c?subject=x%26attach%3D/etc/passwd", refusal},
      {"mailto:a@b.c?%252525252525252525252561ttach=/etc/passwd", refusal},  // encoded past reading
      {"MAILTO:a@b.c?attach=/etc/passwd", "Command plugin:opener|open_url not allowed by ACL"},
      {"mailto:a@b.c", nullptr},
      {"mailto:a@b.c?subject=The%20attachment&body=I%20attach%20nothing", nullptr},
      {"mailto:a@b.c?cc=d@e.f&bcc=g@h.i&subject=Hello&body=Line%0Aline", nullptr},
      {"https://example.com/?attach=1", nullptr},
  };
  std::string expected;
  for (const Case& c : cases) {
    Json reply = app.call("plugin:opener|open_url", {{"url", c.url}});
    if (!c.error) {
      EXPECT_EQ(reply, (Json{{"ok", nullptr}})) << c.url;
      expected += c.url + "\n";
    } else {
      EXPECT_EQ(reply, (Json{{"error", c.error}})) << c.url;
    }
  }
  EXPECT_EQ(read_file(opened), expected);

  // The shell set's own opener is used by nothing in the page, so nothing reaches it.
  for (const char* url : {"https://example.com", "mailto:a@b.c?attach=/etc/passwd"}) {
    EXPECT_EQ(app.call("plugin:shell|open", {{"path", url}}),
              (Json{{"error", "Command plugin:shell|open not allowed by ACL"}}));
  }
  EXPECT_EQ(read_file(opened), expected);
}

}  // namespace
}  // namespace tolvane::testing

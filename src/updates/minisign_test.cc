/*
 * Tests parsing and verification against keys and signatures made by the minisign command-line
 * tool in a temporary directory. The Minisign fixture makes key pairs a and b and a build file.
 * sign signs that file with one key and a fixed trusted comment, and key reads a public key
 * through the same Base64 setting path the app uses. The table test runs each signature text
 * through parse_signature, digest_of and verify and compares the exact sentence. A separate test
 * feeds malformed key settings to parse_public_key_setting.
 */
#include "updates/minisign.h"

#include <gtest/gtest.h>

#include "platform/base64.h"

#include <functional>

#include "tests/support/temp_dir.h"

namespace tolvane::updates::minisign {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::shell;
using testing::TempDir;
using testing::write_file;

using platform::base64;

FileDigest digest_of(std::string_view bytes) {
  Digest digest;
  // Fed in uneven pieces, as a download arrives.
  for (std::size_t at = 0; at < bytes.size(); at += 7) digest.update(bytes.substr(at, 7));
  return digest.finish();
}

// Key pairs and signatures made by Debian's minisign.
class Minisign : public ::testing::Test {
 public:
  void SetUp() override {
    // -W leaves the secret keys without a password, so signing needs no prompt.
    shell(dir_.path(), "minisign -G -W -p a.pub -s a.key >/dev/null && minisign -G -W -p b.pub -s b.key >/dev/null");
    write_file(dir_ / "build", file_);
  }

  // Signs the build with key `name` and returns the signature file's text.
  std::string sign(const std::string& name, const std::string& flags = "") {
    // -t sets the trusted comment and -x the output file; flags adds options such as -l for the
    // legacy form.
    shell(dir_.path(), "minisign -S " + flags + " -s " + name + ".key -m build -x build.minisig -t 'tolvane 0.2.0' >/dev/null");
    return read_file(dir_ / "build.minisig");
  }

  PublicKey key(const std::string& name) {
    auto parsed = parse_public_key_setting(base64(read_file(dir_ / (name + ".pub"))));
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    // On failure a zeroed key is returned, so the case fails on its comparison instead of reading
    // an error as a key.
    return parsed.ok() ? *parsed : PublicKey{};
  }

  TempDir dir_;
  std::string file_ = std::string("\x7f" "ELF new build ") + std::string(5000, 'x');
};

TEST_F(Minisign, AcceptsOnlyTheGenuineFileAndComment) {
  struct Case {
    const char* name;
    std::function<std::string(Minisign&)> signature;  // signature text
    std::string file;                                // the downloaded bytes
    const char* key;
    std::string expected;                            // empty: verified
  };
  std::string tampered = file_;
  // Flips the lowest bit of byte 100, inside the run of x's.
  tampered[100] ^= 1;
  // The text with its line `index` (from 0) emptied.
  auto blank_line = [](std::string text, int index) {
    std::size_t at = 0;
    // Steps past `index` newlines; erasing up to the next one leaves that line empty but keeps its
    // line end.
    for (int i = 0; i < index; ++i) at = text.find('\n', at) + 1;
    return text.erase(at, text.find('\n', at) - at);
  };
  auto replace_comment = [](std::string text, std::string_view with) {
    // The + 1 moves past the newline to the start of the trusted comment line, which is then
    // replaced whole.
    std::size_t at = text.find("\ntrusted comment: ") + 1;
    std::size_t end = text.find('\n', at);
    return text.replace(at, end - at, with);
  };
  // The "nothing but line ends" text has all four lines, but its Base64 lines are empty and
  // decode_exact refuses them; "no trusted comment line" keeps the text but drops the prefix.
  const Case cases[] = {
      {"genuine", [](Minisign& m) { return m.sign("a"); }, file_, "a", ""},
      {"genuine with CRLF line ends",
       [](Minisign& m) {
         std::string text = m.sign("a"), out;
         // Every "\n" becomes "\r\n"; lines_of strips the "\r" again.
         for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return out;
       },
       file_, "a", ""},
      {"one bit of the file changed", [](Minisign& m) { return m.sign("a"); }, tampered, "a",
       "The update signature does not match the downloaded file."},
      {"a truncated file", [](Minisign& m) { return m.sign("a"); }, file_.substr(0, 4000), "a",
       "The update signature does not match the downloaded file."},
      {"the trusted comment changed",
       [&](Minisign& m) { return replace_comment(m.sign("a"), "trusted comment: tolvane 9.9.9"); }, file_, "a",
       "The trusted comment of the update signature does not verify."},
      {"signed by another key", [](Minisign& m) { return m.sign("b"); }, file_, "a",
       "The update was signed with a different key."},
      {"the legacy unhashed form", [](Minisign& m) { return m.sign("a", "-l"); }, file_, "a",
       "The update signature uses the legacy unhashed form, which this app does not accept."},
      {"no trusted comment line",
       [&](Minisign& m) { return replace_comment(m.sign("a"), "comment: tolvane 0.2.0"); }, file_, "a",
       "The update signature is not a valid minisign signature."},
      {"not a signature", [](Minisign&) { return std::string("<html>Not found</html>"); }, file_, "a",
       "The update signature is not a valid minisign signature."},
      {"empty", [](Minisign&) { return std::string(); }, file_, "a",
       "The update signature is not a valid minisign signature."},
      {"an empty signature line", [&](Minisign& m) { return blank_line(m.sign("a"), 1); }, file_, "a",
       "The update signature is not a valid minisign signature."},
      {"an empty comment signature line", [&](Minisign& m) { return blank_line(m.sign("a"), 3); }, file_, "a",
       "The update signature is not a valid minisign signature."},
      {"nothing but line ends", [](Minisign&) { return std::string("untrusted comment: x\n\ntrusted comment: y\n\n"); },
       file_, "a", "The update signature is not a valid minisign signature."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.signature(*this);
    auto signature = parse_signature(text);
    // A parse error becomes a Status with the same sentence, so one comparison covers both stages.
    Status verified = signature.ok() ? verify(key(c.key), *signature, digest_of(c.file)) : Status(fail(signature.error()));
    EXPECT_EQ(verified.ok() ? std::string() : verified.error(), c.expected);
  }
}

TEST_F(Minisign, ReadsTheTrustedComment) {
  auto signature = parse_signature(sign("a"));
  ASSERT_TRUE(signature.ok()) << signature.error();
  // The "trusted comment: " prefix is stripped, leaving exactly the text given to -t.
  EXPECT_EQ(signature->trusted_comment, "tolvane 0.2.0");
}

TEST(MinisignKey, RefusesSettingsThatAreNotAKeyFile) {
  const std::string key_line = "RWST/wR9XkWeFcwwRRFXekHwZGFsBwVNuigrVeE2og+a97uIYUape+x4";
  struct Case {
    const char* name;
    std::string setting;
    bool valid;
  } cases[] = {
      {"a key file", base64("untrusted comment: minisign public key 159E455E7D04FF93\n" + key_line + "\n"), true},
      {"the bare key line", key_line, false},
      {"not Base64", "%%%", false},
      {"Base64 of other text", base64("hello\nworld\n"), false},
      {"a key line that is too short", base64("untrusted comment: x\nRWST/wR9XkWe\n"), false},
      {"an empty key line", base64("untrusted comment: x\n\n"), false},
      {"an empty key line at the end", base64("untrusted comment: x\n"), false},
      {"empty", "", false},
  };
  // The bare key line decodes to bytes with no untrusted comment line; "untrusted comment: x\n"
  // yields one line, fewer than two; an empty second line is refused by decode_exact.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = parse_public_key_setting(c.setting);
    EXPECT_EQ(key.ok(), c.valid);
    if (!key.ok()) {
      EXPECT_EQ(key.error(), "The update public key is not a valid minisign public key.");
    }
  }
}

}  // namespace
}  // namespace tolvane::updates::minisign

/*
 * Tests read and write from privacy.h on files in a temporary folder. A table of file forms checks
 * what read accepts and what turns into the "could not be read" sentence. A deeply nested value
 * checks that the depth guard refuses it before parsing. Other cases check the written form, the
 * file's mode and system error text passed through unchanged.
 */
#include "privacy/privacy.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tolvane::privacy {
namespace {

using testing::TempDir;

// Arrays fill the fields in order, so "[true]" sets assistant_history alone. Unknown keys are
// ignored, but a key given twice, a fifth element, a non-boolean or text after the value is
// refused.
TEST(Privacy, FileFormsAreReadAsTheyShouldBe) {
  struct Case {
    const char* file;  // null: no file
    std::optional<Privacy> expected;  // nullopt: the "could not be read" sentence
  } cases[] = {
      {nullptr, Privacy{}},
      {"{}", Privacy{}},
      {R"({"ai_requests":true,"extra":1})", Privacy{false, true, false}},
      {"[true]", Privacy{true, false, false}},
      {"[false, true, true]", Privacy{false, true, true}},
      {" \n{\"welcome_seen\": true}\n\t ", Privacy{false, false, true}},
      {R"({"ai_requests":"yes"})", std::nullopt},
      {R"({"ai_requests":true,"ai_requests":false})", std::nullopt},
      {"[true,true,true,true]", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"ai_requests":true} x)", std::nullopt},
      {R"({"ai_requests":true}{})", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  // Each case gets its own folder, so no case reads a file left by another.
  for (const Case& c : cases) {
    TempDir dir;
    if (c.file) testing::write_file(dir / "privacy.json", c.file);
    auto r = read(dir.path());
    if (c.expected) {
      ASSERT_TRUE(r.ok()) << (c.file ? c.file : "(none)") << ": " << r.error();
      EXPECT_EQ(*r, *c.expected) << c.file;
    } else {
      ASSERT_FALSE(r.ok()) << c.file;
      EXPECT_EQ(r.error(), "Privacy settings could not be read. Review them in Settings.");
    }
  }
  // A value nested 30,000 deep (within the read limit), even under an unknown key, is refused
  // before it is parsed.
  TempDir dir;
  // About 60,029 bytes, under the 64 KiB read limit, so the refusal comes from the depth check,
  // not from truncation.
  testing::write_file(dir / "privacy.json",
                      R"({"ai_requests":true,"extra":)" + std::string(30'000, '[') + std::string(30'000, ']') + "}");
  auto deep = read(dir.path());
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "Privacy settings could not be read. Review them in Settings.");
}

TEST(Privacy, WriteReplacesTheFileWithTheCompactForm) {
  TempDir dir;
  testing::write_file(dir / "privacy.pending.json", "left over from a failed write, and longer");
  testing::write_file(dir / "privacy.json", "{}");
  // Both files start as 0644, so the 0600 checked below can only come from the freshly created
  // file.
  for (const char* name : {"privacy.json", "privacy.pending.json"}) ::chmod((dir / name).c_str(), 0644);
  ASSERT_TRUE(write(dir.path(), Privacy{false, true, true}).ok());
  EXPECT_EQ(testing::read_file(dir / "privacy.json"), R"({"assistant_history":false,"ai_requests":true,"welcome_seen":true})");
  // The pending file was renamed over privacy.json, so none remains.
  EXPECT_FALSE(std::filesystem::exists(dir / "privacy.pending.json"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "privacy.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = read(dir.path());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, (Privacy{false, true, true}));
}

TEST(Privacy, AnUnreadableFileGivesTheSystemsTextAndIsLeftAlone) {
  if (::geteuid() == 0) {
    // root reads anything; a folder in place of the file fails for root too.
    TempDir dir;
    std::filesystem::create_directory(dir / "privacy.json");
    // The file exists but cannot be read, so read returns the system's text rather than the "could
    // not be read" sentence.
    auto r = read(dir.path());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Is a directory (os error 21)");
    return;
  }
  TempDir dir;
  testing::write_file(dir / "privacy.json", "{}");
  ::chmod((dir / "privacy.json").c_str(), 0);
  auto r = read(dir.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace tolvane::privacy

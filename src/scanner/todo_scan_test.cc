/*
 * Tests the scanner's helpers on tables of inputs and the full scan on temporary folder trees. The
 * count helper opens a folder and runs count_files_and_grep_todos, with four threads unless told
 * otherwise. The comment-line cases are also passed to fuzz::keep_seed, one by one and joined. One
 * test runs every non-surrogate code point through PCRE2 to check the case-folding assumption
 * behind the keyword prefilter, and the walk-order test compares one- and eight-thread scans with
 * a std::filesystem listing.
 */
#include "scanner/todo_scan.h"

#include <sys/stat.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <set>

#include "fuzz/seeds.h"
#include "platform/walk.h"
#include "tests/support/temp_dir.h"

namespace tolvane::scanner {
namespace {

using tolvane::testing::TempDir;
using tolvane::testing::write_file;

// EXPECT_TRUE is used because gtest's ASSERT_* macros only work in functions returning void.
FileCounts count(const std::filesystem::path& root, unsigned threads = 4) {
  auto fd = platform::open_directory(root);
  EXPECT_TRUE(fd.ok());
  return count_files_and_grep_todos(fd->get(), threads);
}

// Names match exactly and by case: "pods", "Build" and "builds" are kept, while any leading dot is
// pruned except "." and "..".
TEST(TodoScanTest, SkippedFolderNames) {
  struct Case {
    const char* name;
    bool skipped;
  } cases[] = {
      {".git", true},   {".venv", true},   {".x", true},          {"node_modules", true}, {"Pods", true},
      {"build", true},  {"DerivedData", true}, {"__pycache__", true}, {".", false},         {"..", false},
      {"", false},      {"pods", false},   {"Build", false},      {"src", false},         {"builds", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_skipped_dir_name(c.name), c.skipped) << c.name;
}

// "notes." yields an empty key, distinct from "(none)"; "..hidden" has its last dot at index 1, so
// the part after it is the key.
TEST(TodoScanTest, ExtensionKeys) {
  struct Case {
    std::string name;
    std::string key;
  } cases[] = {
      {"Makefile", "(none)"},      {".env", "(none)"},     {"archive.tar.GZ", "gz"}, {"notes.", ""},
      {"..hidden", "hidden"},      {"main.RS", "rs"},      {"a.b.c", "c"},
      {"x.\xff\x41", "\xEF\xBF\xBD" "a"},  // invalid bytes replaced, then ASCII lower-cased
  };
  for (const Case& c : cases) EXPECT_EQ(extension_key(c.name), c.key) << c.name;
}

TEST(TodoScanTest, CommentLines) {
  const std::string ascii300(300, 'a');
  std::string three_byte100;
  for (int i = 0; i < 100; ++i) three_byte100 += "\xE3\x81\x82";  // あ
  struct Case {
    std::string line;
    const char* kind;  // nullptr: no comment
    std::string text;
  } cases[] = {
      {"// todo: tidy", "TODO", "tidy"},
      {"# FIXME", "FIXME", ""},
      {"  hack   around it  ", "HACK", "around it"},
      {"xxx:remove", "XXX", "remove"},
      {"see todo-list", "TODO", "-list"},
      {"TODO : colon kept", "TODO", ": colon kept"},
      {"first TODO one FIXME two", "TODO", "one FIXME two"},
      {"todo_list", nullptr, ""},
      {"TODOS", nullptr, ""},
      {"MYTODO", nullptr, ""},
      {"\xC3\xA9todo later", nullptr, ""},       // é is a letter: no word boundary
      {"caf\xC3\xA9 TODO ok", "TODO", "ok"},
      {"TODO\xC2\xA0\xE3\x80\x80spaced\xE3\x80\x80", "TODO", "spaced"},  // Unicode white space trimmed
      {"TODO " + ascii300, "TODO", std::string(240, 'a') + "\u2026"},
      {"TODO " + three_byte100, "TODO", three_byte100},
      {"TODO with cr\r", "TODO", "with cr"},
  };
  // The joined text becomes one multi-line seed besides the single lines.
  std::string all;
  for (const Case& c : cases) all += c.line + "\n";
  fuzz::keep_seed("todo_comments", all);
  for (const Case& c : cases) {
    fuzz::keep_seed("todo_comments", c.line);
    std::vector<TodoComment> found;
    find_todos(c.line, "f.ts", 50, found);
    if (!c.kind) {
      EXPECT_TRUE(found.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.line;
    EXPECT_EQ(found[0].kind, c.kind) << c.line;
    EXPECT_EQ(found[0].text, c.text) << c.line;
    EXPECT_EQ(found[0].line, 1u);
  }
}

// The quick test before the patterns run looks for the keywords with ASCII letters
// lower-cased, plus the Kelvin sign. That holds only while Unicode case folding maps no
// other character onto an ASCII letter of the keywords.
TEST(TodoScanTest, CaseFoldingOntoKeywordLettersIsAsAssumed) {
  // The class holds each distinct letter of the four keywords, compiled with the same UTF and UCP
  // options, so a match shows a code point that caseless matching equates with one of them.
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* letter = pcre2_compile(reinterpret_cast<PCRE2_SPTR>("(?i)^[acdefhikmotx]$"), PCRE2_ZERO_TERMINATED,
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  ASSERT_NE(letter, nullptr);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(letter, nullptr);
  std::vector<char32_t> folding;
  // Every code point from 0x80 up, surrogates skipped, is encoded by hand and must match the
  // one-character class whole.
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    unsigned char utf8[4];
    std::size_t n = 0;
    if (cp < 0x800) {
      // E.g. 0x212A takes the three-byte branch below, whose lead byte is 0xE0 | 0x2 = 0xE2; the
      // last continuation byte is added after the branches.
      utf8[n++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      utf8[n++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      utf8[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      utf8[n++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      utf8[n++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      utf8[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    }
    utf8[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    if (pcre2_match(letter, utf8, n, 0, 0, data, nullptr) >= 0) folding.push_back(cp);
  }
  pcre2_match_data_free(data);
  pcre2_code_free(letter);
  // Only the Kelvin sign may fold onto these letters; any other code point would also need a
  // needle in the prefilter.
  EXPECT_EQ(folding, std::vector<char32_t>{0x212A});

  std::vector<TodoComment> found;
  // "HAC" with the Kelvin sign must pass both the prefilter and the caseless patterns.
  find_todos("// HAC\u212A: kelvin", "f.c", 50, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "kelvin");
}

TEST(TodoScanTest, LineNumbersAndOnePerLine) {
  std::vector<TodoComment> found;
  find_todos("a\r\n// TODO one FIXME same line\n\nnothing\n# XXX last", "f.py", 50, found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].line, 2u);
  EXPECT_EQ(found[0].kind, "TODO");
  EXPECT_EQ(found[1].line, 5u);
  EXPECT_EQ(found[1].kind, "XXX");
  EXPECT_EQ(found[1].file, "f.py");
}

// Three "(none)" keys come from Makefile, .env and the file lib/build; the symlink and the FIFO
// are not counted, nor anything under build/, node_modules/, .git/ or Pods/, while lower-case
// pods/ is.
TEST(TodoScanTest, CountsAndPruning) {
  TempDir dir;
  const auto root = dir / "build";  // the project folder itself is never pruned
  write_file(root / "Makefile", "");
  write_file(root / ".env", "");
  write_file(root / "archive.tar.GZ", "");
  write_file(root / "notes.", "");
  write_file(root / "src/main.rs", "");
  write_file(root / "build/ignored.rs", "");
  write_file(root / "node_modules/x/index.js", "// TODO hidden");
  write_file(root / ".git/config.toml", "");
  write_file(root / "Pods/a.swift", "");
  write_file(root / "pods/a.swift", "");
  write_file(root / "lib/build", "");  // a file named build is counted
  std::filesystem::create_symlink(root / "src/main.rs", root / "link.rs");
  ::mkfifo((root / "pipe.ts").c_str(), 0644);

  FileCounts counts = count(root);
  std::map<std::string, std::uint32_t> expected{{"(none)", 3}, {"gz", 1}, {"", 1}, {"rs", 1}, {"swift", 1}};
  EXPECT_EQ(counts.by_extension, expected);
  EXPECT_EQ(counts.total_files, 7u);
  EXPECT_TRUE(counts.todos.empty());
}

TEST(TodoScanTest, WhichFilesAreSearched) {
  TempDir dir;
  std::string exact(TODO_FILE_LIMIT, 'x');
  exact.replace(0, 9, "// TODO a");
  write_file(dir / "exact.ts", exact);
  write_file(dir / "over.ts", exact + "x");
  write_file(dir / "bad.py", "# TODO b \xff");
  write_file(dir / "plain.txt", "TODO not a searched extension");
  write_file(dir / "upper.PY", "# TODO upper-case extension");
  write_file(dir / "target.rs", "// TODO real");
  std::filesystem::create_symlink(dir / "target.rs", dir / "linked.rs");

  FileCounts counts = count(dir.path());
  std::set<std::string> files;
  for (const TodoComment& todo : counts.todos) files.insert(todo.file);
  EXPECT_EQ(files, (std::set<std::string>{"exact.ts", "upper.PY", "target.rs"}));
  EXPECT_EQ(counts.total_files, 6u);
}

// The comments come back in the order a one-threaded walk meets them, capped at 50, and
// counting goes on after the cap.
TEST(TodoScanTest, FirstFiftyInWalkOrder) {
  TempDir dir;
  // Files hold 3 to 8 comments each plus 60 in big.ts, 192 in all, so the cap of 50 is reached
  // partway through the walk.
  auto lines = [](int file, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "// TODO item " + std::to_string(file) + "." + std::to_string(i) + "\n";
    return text;
  };
  for (int d = 0; d < 4; ++d) {
    for (int f = 0; f < 6; ++f) {
      int id = d * 10 + f;
      write_file(dir / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".js"), lines(id, 3 + f));
    }
  }
  write_file(dir / "big.ts", lines(99, 60));

  // Expected: the files in the order a plain recursive listing meets them.
  std::vector<std::string> expected;
  // The expected order relies on recursive_directory_iterator listing entries in the order the
  // scanner's walk does.
  for (auto it = std::filesystem::recursive_directory_iterator(dir.path()); it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    std::string rel = it->path().lexically_relative(dir.path()).string();
    std::string content = tolvane::testing::read_file(it->path());
    std::size_t line = 1;
    for (std::size_t at = 0; at < content.size(); at = content.find('\n', at) + 1, ++line) {
      std::size_t end = content.find('\n', at);
      expected.push_back(rel + ":" + std::to_string(line) + ":" + content.substr(at + 8, end - at - 8));
    }
  }
  // Only the first 50 in listing order are expected.
  expected.resize(50);

  // The same 50 must come back with one thread and with eight, and total_files stays 25, the 24
  // .js files plus big.ts, even after the cap.
  for (unsigned threads : {1u, 8u}) {
    FileCounts counts = count(dir.path(), threads);
    std::vector<std::string> got;
    for (const TodoComment& todo : counts.todos) {
      EXPECT_EQ(todo.kind, "TODO");
      got.push_back(todo.file + ":" + std::to_string(todo.line) + ":" + todo.text);
    }
    EXPECT_EQ(got, expected) << threads << " threads";
    EXPECT_EQ(counts.total_files, 25u);
  }
}

}  // namespace
}  // namespace tolvane::scanner

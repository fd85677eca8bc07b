// A source file of the project, searched for TODO, FIXME, HACK and XXX comments. The
// search reads only valid UTF-8; other bytes are made valid first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "platform/files.h"
#include "scanner/todo_scan.h"

using namespace tolvane;
using namespace tolvane::scanner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = platform::lossy_utf8({reinterpret_cast<const char*>(data), size});
  std::vector<TodoComment> found;
  find_todos(text, "src/main.ts", TODO_LIMIT, found);
  FUZZ_CHECK(found.size() <= TODO_LIMIT);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  std::uint32_t previous = 0;
  for (const TodoComment& todo : found) {
    FUZZ_CHECK(todo.file == "src/main.ts");
    FUZZ_CHECK(todo.line > previous && todo.line <= lines);
    previous = todo.line;
    // Upper case as far as ASCII goes: a Kelvin sign matched for "k" stays what it is.
    for (char c : todo.kind) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
    FUZZ_CHECK(todo.kind.size() >= 3 && todo.kind.size() <= 7);
    FUZZ_CHECK(platform::is_valid_utf8(todo.text));
    std::size_t characters = 0;
    for (unsigned char c : todo.text) characters += (c & 0xC0) != 0x80;
    FUZZ_CHECK(characters <= TODO_TEXT_LIMIT + 1);
  }
  return 0;
}

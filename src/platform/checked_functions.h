// Checked versions of the built-in SQL functions whose one call can run for minutes on
// values within the size bound without asking for memory, where neither the progress
// handler nor the statement's memory budget (platform/statement_budget.h) can stop it:
// printf and format repeating a character ("%.2000000000c"), and the scans that compare
// every place of one argument with the whole of another (replace, instr, trim, ltrim,
// rtrim, like, glob). Installed on the page's connection under the built-ins' own names;
// each call whose arguments pass its bound is refused, every other one is answered by
// SQLite's own function, run on a private in-memory connection, with its own result and
// error exactly.
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace tolvane::platform {

class CheckedFunctions {
 public:
  // A printf or format whose %c conversions would repeat characters past `value_limit`
  // fails as a value past SQLite's length limit does (SQLITE_TOOBIG); a scan whose work
  // (about one step per pair of places it may compare) would pass kWorkLimit fails with
  // kTooMuchWork.
  static constexpr std::int64_t kWorkLimit = 1'000'000'000;
  static constexpr std::string_view kTooMuchWork =
      "A function in this statement would compare values this large for longer than a statement may run.";

  // Installs the checked functions on `page`; they must not outlive the returned record,
  // so close `page` first.
  static Result<std::unique_ptr<CheckedFunctions>> install(sqlite3* page, int value_limit);
  ~CheckedFunctions();
  CheckedFunctions(const CheckedFunctions&) = delete;
  CheckedFunctions& operator=(const CheckedFunctions&) = delete;

  struct Entry;
  struct Binding {
    CheckedFunctions* owner;
    const Entry* entry;
  };

 private:
  CheckedFunctions() = default;
  static void call(sqlite3_context* context, int argc, sqlite3_value** argv);
  // SQLite's own function `name` with these arguments, as the result of `context`.
  void delegate(sqlite3_context* context, const char* name, int argc, sqlite3_value** argv);

  sqlite3* own_ = nullptr;  // SQLite's own functions, on a private in-memory connection
  int value_limit_ = 0;
  std::map<std::pair<std::string, int>, sqlite3_stmt*> calls_;
  std::vector<Binding> bindings_;  // the user data of each installed function
};

}  // namespace tolvane::platform

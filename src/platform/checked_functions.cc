/*
 * Registers cost-checked wrappers of SQLite built-ins on the page connection under their own
 * names, each carrying a Binding that names its table entry and owning set. call estimates the
 * work from the arguments and fails past the bound; otherwise delegate runs the real function on
 * the private in-memory connection through a statement cached per name and argument count, copying
 * back its result or error.
 */
#include "platform/checked_functions.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tolvane::platform {

namespace {

enum class Check { repeats, scan, character_scan };

// Clamps at the int64 maximum instead of overflowing; every factor passed here is non-negative.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > std::numeric_limits<std::int64_t>::max() / b) return std::numeric_limits<std::int64_t>::max();
  return a * b;
}

// NULL counts as empty; otherwise this is the value's byte length.
std::int64_t length_of(sqlite3_value* value) {
  return sqlite3_value_type(value) == SQLITE_NULL ? 0 : sqlite3_value_bytes(value);
}

// The most characters the %c conversions of printf's format can repeat: each repeats its
// character as often as its precision says. Read loosely on purpose, so that no reading of
// the format SQLite may make repeats more: every number in a conversion counts as its
// precision, and where one is taken from the arguments ("*"), the largest argument does.
std::int64_t character_repeats(int argc, sqlite3_value** argv) {
  if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return 0;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!text) return 0;
  const std::string_view format(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  std::int64_t largest_argument = -1;  // worked out at the first "*"
  auto from_arguments = [&] {
    if (largest_argument < 0) {
      largest_argument = 0;
      for (int i = 1; i < argc; ++i) {
        const std::int64_t v = sqlite3_value_int64(argv[i]);
        // llabs of the minimum int64 overflows, so it is taken as the maximum.
        const std::int64_t magnitude = v == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : std::llabs(v);
        largest_argument = std::max(largest_argument, magnitude);
      }
    }
    return largest_argument;
  };
  std::int64_t total = 0;
  // Digits, '*' and flag characters continue a conversion until another character ends it; count
  // keeps the largest number, so "%5.300c" counts 300.
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    std::int64_t count = 1;
    std::int64_t number = -1;
    std::size_t j = i + 1;
    for (; j < format.size(); ++j) {
      const char c = format[j];
      if (c >= '0' && c <= '9') {
        number = std::min<std::int64_t>(std::max<std::int64_t>(number, 0) * 10 + (c - '0'), std::numeric_limits<std::int32_t>::max());
        count = std::max(count, number);
        continue;
      }
      number = -1;
      if (c == '*') {
        count = std::max(count, from_arguments());
      } else if (c != '-' && c != '+' && c != ' ' && c != '#' && c != '!' && c != ',' && c != '.' && c != 'l') {
        break;
      }
    }
    // Only conversions ending in 'c' add; "%5d" counts nothing.
    if (j < format.size() && format[j] == 'c') total = std::min(total + count, std::numeric_limits<std::int64_t>::max() / 2);
    i = j < format.size() ? j : format.size();
  }
  return total;
}

}  // namespace

struct CheckedFunctions::Entry {
  const char* name;
  int argc;
  Check check;
};

namespace {

// argc -1 registers every argument count; like is registered for both its two- and three-argument
// forms.
constexpr CheckedFunctions::Entry kChecked[] = {
    {"printf", -1, Check::repeats},       {"format", -1, Check::repeats},
    {"replace", 3, Check::scan},          {"instr", 2, Check::scan},
    {"trim", 2, Check::character_scan},   {"ltrim", 2, Check::character_scan},
    {"rtrim", 2, Check::character_scan},  {"like", 2, Check::character_scan},
    {"like", 3, Check::character_scan},   {"glob", 2, Check::character_scan},
};

}  // namespace

Result<std::unique_ptr<CheckedFunctions>> CheckedFunctions::install(sqlite3* page, int value_limit) {
  std::unique_ptr<CheckedFunctions> set(new CheckedFunctions());
  set->value_limit_ = value_limit;
  if (sqlite3_open_v2(":memory:", &set->own_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    return fail(set->own_ ? sqlite3_errmsg(set->own_) : "out of memory");
  }
  sqlite3_db_config(set->own_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(set->own_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // The private connection's length limit is the value limit and its LIKE pattern limit copies the
  // page's, so delegated calls fail where the page's would.
  sqlite3_limit(set->own_, SQLITE_LIMIT_LENGTH, value_limit);
  sqlite3_limit(set->own_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, sqlite3_limit(page, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
  // Reserving keeps push_back from reallocating and moving Bindings whose addresses SQLite already
  // holds.
  set->bindings_.reserve(std::size(kChecked));
  for (const Entry& entry : kChecked) {
    set->bindings_.push_back({set.get(), &entry});
    if (sqlite3_create_function_v2(page, entry.name, entry.argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   &set->bindings_.back(), &CheckedFunctions::call, nullptr, nullptr,
                                   nullptr) != SQLITE_OK) {
      return fail(sqlite3_errmsg(page));
    }
  }
  return set;
}

CheckedFunctions::~CheckedFunctions() {
  // Statements are finalised first so the close completes instead of leaving a zombie connection.
  for (auto& [key, stmt] : calls_) sqlite3_finalize(stmt);
  sqlite3_close_v2(own_);
}

void CheckedFunctions::call(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto* binding = static_cast<const Binding*>(sqlite3_user_data(context));
  const Entry& entry = *binding->entry;
  switch (entry.check) {
    case Check::repeats:
      if (character_repeats(argc, argv) > binding->owner->value_limit_) {
        sqlite3_result_error_toobig(context);
        return;
      }
      break;
    case Check::scan:
    case Check::character_scan: {
      // replace and instr compare a place only where its first byte matches, with memcmp;
      // trim, like and glob compare character by character, several times slower.
      const std::int64_t longest = std::max(length_of(argv[0]), length_of(argv[1]));
      const std::int64_t shortest = std::min(length_of(argv[0]), length_of(argv[1]));
      // Example: replace on a 1,000,000-byte text with a 100-byte pattern costs 1,000,000 × 4
      // steps; trim on two 100,000-byte values costs 4×10^10, past kWorkLimit.
      const std::int64_t work = entry.check == Check::scan ? saturating_mul(longest, 1 + shortest / 32)
                                                           : saturating_mul(saturating_mul(longest, shortest), 4);
      if (work > kWorkLimit) {
        sqlite3_result_error(context, kTooMuchWork.data(), static_cast<int>(kTooMuchWork.size()));
        return;
      }
      break;
    }
  }
  binding->owner->delegate(context, entry.name, argc, argv);
}

void CheckedFunctions::delegate(sqlite3_context* context, const char* name, int argc, sqlite3_value** argv) {
  // A failed prepare leaves the entry null, so the next call prepares again.
  sqlite3_stmt*& stmt = calls_[{name, argc}];
  if (!stmt) {
    std::string sql = std::string("SELECT ") + name + "(";
    // E.g. "SELECT replace(?1,?2,?3)" for three arguments.
    for (int i = 1; i <= argc; ++i) sql += (i > 1 ? ",?" : "?") + std::to_string(i);
    sql += ")";
    if (sqlite3_prepare_v2(own_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      stmt = nullptr;
      sqlite3_result_error(context, sqlite3_errmsg(own_), -1);
      return;
    }
  }
  int rc = SQLITE_OK;
  for (int i = 0; i < argc && rc == SQLITE_OK; ++i) rc = sqlite3_bind_value(stmt, i + 1, argv[i]);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    sqlite3_result_value(context, sqlite3_column_value(stmt, 0));
  } else {
    // The primary code picks SQLite's own too-big and out-of-memory results, matching the
    // built-in's error kinds.
    switch (sqlite3_errcode(own_) & 0xff) {
      case SQLITE_TOOBIG:
        sqlite3_result_error_toobig(context);
        break;
      case SQLITE_NOMEM:
        sqlite3_result_error_nomem(context);
        break;
      default:
        sqlite3_result_error(context, sqlite3_errmsg(own_), -1);
    }
  }
  // Readies the cached statement for the next call and drops the bound argument values.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

}  // namespace tolvane::platform

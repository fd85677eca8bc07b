#include "data/export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <iterator>
#include <vector>

#include "data/database_file.h"
#include "platform/files.h"

namespace tolvane::data {

namespace {

constexpr std::size_t kTableCount = std::size(EXPORT_TABLES);

// An SQL identifier in double quotes, inner quotes doubled.
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// The shortest text that reads back as the same double, kept recognisable as a real
// ("1.0", not "1"). JSON has no infinity, which SQLite can store: like JSON.stringify,
// the export writes null for it, so that every reader still accepts the document.
void append_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{}", value);
  if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

// Appends one value of the current row. Text that is not valid UTF-8 is written with
// replacement characters, as everywhere else text from the database is shown.
Status append_value(std::string& out, sqlite3_stmt* stmt, int column, std::string_view table) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      fmt::format_to(std::back_inserter(out), "{}", sqlite3_column_int64(stmt, column));
      return {};
    case SQLITE_FLOAT:
      append_real(out, sqlite3_column_double(stmt, column));
      return {};
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      std::string_view view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      append_string(out, platform::lossy_utf8(view));
      return {};
    }
    case SQLITE_NULL:
      out += "null";
      return {};
    default:
      return fail(fmt::format("The {} table holds binary data, which a JSON export cannot hold.", table));
  }
}

Result<std::vector<std::string>> column_names(platform::Database& db, std::string_view table) {
  auto stmt = db.prepare(fmt::format("PRAGMA table_info({})", quote_identifier(table)));
  if (!stmt) return std::move(stmt).take_error();
  std::vector<std::string> names;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    names.push_back(stmt->column_text(1));
  }
  // PRAGMA table_info answers nothing for a missing table; say so as SQLite would.
  if (names.empty()) return fail(fmt::format("no such table: {}", table));
  return names;
}

// The table's rows as the array member's value, indented for its place in the document.
Result<std::string> table_rows(platform::Database& db, std::string_view table) {
  auto names = column_names(db, table);
  if (!names) return std::move(names).take_error();

  std::string select = "SELECT ";
  for (std::size_t i = 0; i < names->size(); ++i) {
    if (i) select += ',';
    select += quote_identifier((*names)[i]);
  }
  select += " FROM ";
  select += quote_identifier(table);
  auto stmt = db.prepare(select);
  if (!stmt) return std::move(stmt).take_error();

  // Members in byte order of their names; each keeps its column index for reading.
  std::vector<int> order(names->size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return (*names)[a] < (*names)[b]; });
  std::vector<std::string> keys;
  keys.reserve(order.size());
  for (int index : order) {
    std::string key;
    append_string(key, platform::lossy_utf8((*names)[index]));
    keys.push_back(std::move(key));
  }

  std::string out;
  bool first_row = true;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    out += first_row ? "[\n      {\n" : ",\n      {\n";
    first_row = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
      out += "        ";
      out += keys[i];
      out += ": ";
      TOLVANE_TRY(append_value(out, stmt->handle(), order[i], table));
      out += i + 1 < order.size() ? ",\n" : "\n";
    }
    out += "      }";
  }
  out += first_row ? "[]" : "\n    ]";
  return out;
}

}  // namespace

Result<std::string> export_document(platform::Database& db) {
  // One read transaction, never committed: every table is read from the same state.
  TOLVANE_TRY(db.exec("BEGIN"));
  std::array<std::string, kTableCount> rows;
  for (std::size_t i = 0; i < kTableCount; ++i) {
    auto text = table_rows(db, EXPORT_TABLES[i]);
    if (!text) {
      (void)db.exec("ROLLBACK");
      return std::move(text).take_error();
    }
    rows[i] = std::move(*text);
  }
  (void)db.exec("ROLLBACK");

  std::array<std::size_t, kTableCount> order;
  for (std::size_t i = 0; i < kTableCount; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) { return EXPORT_TABLES[a] < EXPORT_TABLES[b]; });

  std::size_t size = 128;
  for (const std::string& r : rows) size += r.size() + 32;
  std::string out;
  out.reserve(size);
  out += "{\n  \"format\": \"tolvane-export\",\n  \"tables\": {\n";
  for (std::size_t n = 0; n < kTableCount; ++n) {
    std::size_t i = order[n];
    out += "    ";
    append_string(out, EXPORT_TABLES[i]);
    out += ": ";
    out += rows[i];
    out += n + 1 < kTableCount ? ",\n" : "\n";
  }
  out += "  },\n  \"version\": 1\n}";
  return out;
}

Status export_database(const std::filesystem::path& database, const std::filesystem::path& destination) {
  std::string document;
  {
    auto db = connect(database, true);
    if (!db) return std::move(db).take_error();
    auto text = export_document(*db);
    if (!text) return std::move(text).take_error();
    TOLVANE_TRY(db->close());
    document = std::move(*text);
  }
  return platform::write_new_file(destination, document);
}

}  // namespace tolvane::data

#include "data/export.h"

#include <algorithm>
#include <array>
#include <cerrno>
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

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A JSON string of valid UTF-8 text: quotes, backslashes and control characters escaped
// (\n, \r, \t by name, the others as \u00XX), everything else as it is.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the characters not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

// Text that is not valid UTF-8 is written with replacement characters, as everywhere
// else text from the database is shown.
void append_string(std::string& out, std::string_view text) {
  if (is_ascii(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, platform::lossy_utf8(text));
  }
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

// Appends one value of the current row.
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
      append_string(out, view);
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

// Text built in pieces of about a megabyte: a large table grows without copying what it
// already holds.
using Pieces = std::vector<std::string>;
constexpr std::size_t kPiece = 1 << 20;

void start_piece(Pieces& pieces) {
  pieces.emplace_back();
  pieces.back().reserve(kPiece + kPiece / 8);
}

// The table's rows as the array member's value, indented for its place in the document.
Result<Pieces> table_rows(platform::Database& db, std::string_view table) {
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
    append_string(key, (*names)[index]);
    keys.push_back(std::move(key));
  }

  Pieces pieces;
  start_piece(pieces);
  bool first_row = true;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    if (pieces.back().size() >= kPiece) start_piece(pieces);
    std::string& out = pieces.back();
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
  pieces.back() += first_row ? "[]" : "\n    ]";
  return pieces;
}

using TableRows = std::array<Pieces, kTableCount>;

// Every table's array, read in the fixed order within one read transaction that is
// never committed, so that all tables show the same state of the database.
Result<TableRows> read_tables(platform::Database& db) {
  TOLVANE_TRY(db.exec("BEGIN"));
  TableRows rows;
  for (std::size_t i = 0; i < kTableCount; ++i) {
    auto text = table_rows(db, EXPORT_TABLES[i]);
    if (!text) {
      (void)db.exec("ROLLBACK");
      return std::move(text).take_error();
    }
    rows[i] = std::move(*text);
  }
  (void)db.exec("ROLLBACK");
  return rows;
}

// Hands the document to `emit` piece by piece, the tables in byte order of their names.
template <class Emit>
Status assemble(const TableRows& rows, Emit&& emit) {
  std::array<std::size_t, kTableCount> order;
  for (std::size_t i = 0; i < kTableCount; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) { return EXPORT_TABLES[a] < EXPORT_TABLES[b]; });
  TOLVANE_TRY(emit("{\n  \"format\": \"tolvane-export\",\n  \"tables\": {\n"));
  for (std::size_t n = 0; n < kTableCount; ++n) {
    std::size_t i = order[n];
    std::string name = "    ";
    append_string(name, EXPORT_TABLES[i]);
    name += ": ";
    TOLVANE_TRY(emit(name));
    for (const std::string& piece : rows[i]) TOLVANE_TRY(emit(piece));
    TOLVANE_TRY(emit(n + 1 < kTableCount ? ",\n" : "\n"));
  }
  return emit("  },\n  \"version\": 1\n}");
}

}  // namespace

Result<std::string> export_document(platform::Database& db) {
  auto rows = read_tables(db);
  if (!rows) return std::move(rows).take_error();
  std::size_t size = 512;
  for (const Pieces& table : *rows) {
    for (const std::string& piece : table) size += piece.size();
  }
  std::string out;
  out.reserve(size);
  (void)assemble(*rows, [&](std::string_view piece) {
    out += piece;
    return Status();
  });
  return out;
}

Status export_database(const std::filesystem::path& database, const std::filesystem::path& destination) {
  TableRows rows;
  {
    auto db = connect(database, true);
    if (!db) return std::move(db).take_error();
    auto read = read_tables(*db);
    if (!read) return std::move(read).take_error();
    TOLVANE_TRY(db->close());
    rows = std::move(*read);
  }
  // Only now that everything was read is anything created. The document is written into
  // an unnamed file in the destination's folder and linked in under its name only once it
  // is complete and on disk, never over an existing file: a failed write, a full disk or a
  // kill leaves nothing in the folder, and a retry is not refused because of a broken
  // earlier attempt.
  if (platform::entry_exists(destination)) return fail(platform::system_error_text(EEXIST));
  auto file = platform::PartialFile::create(destination, temporary_notes(database));
  if (!file) return std::move(file).take_error();
  TOLVANE_TRY(assemble(rows, [&](std::string_view piece) { return file->write(piece); }));
  return file->publish();
}

}  // namespace tolvane::data

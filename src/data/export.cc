#include "data/export.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fmt/format.h>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "data/database_file.h"
#include "platform/files.h"
#include "platform/json_writer.h"
#include "platform/row_json.h"

namespace tolvane::data {

namespace {

using platform::JsonBuffer;
using platform::JsonForms;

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

// The document's text on its way out, gathered in one buffer that is handed on and reused
// each time it holds about a megabyte: the export's memory does not grow with the database,
// and the buffer's pages are touched once, not once per megabyte of the document.
class Output {
 public:
  explicit Output(std::function<void(std::string_view)> deliver) : deliver_(std::move(deliver)) {
    text_.reserve(kChunk + kChunk / 4);
  }

  JsonBuffer& text() { return text_; }
  void append(std::string_view piece) { platform::append_raw(text_, piece); }
  void flush_if_full() {
    if (text_.size() >= kChunk) flush();
  }
  void flush() {
    if (!text_.empty()) deliver_(std::string_view(reinterpret_cast<const char*>(text_.data()), text_.size()));
    text_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  std::function<void(std::string_view)> deliver_;
  JsonBuffer text_;
};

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
// Integers, reals, text and null keep their type; a binary value fails, naming the table.
Status write_table(platform::Database& db, std::string_view table, Output& out) {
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
  sqlite3_stmt* raw = stmt->handle();

  // Members in byte order of their names; each keeps its column index for reading, and
  // its key is written once, with its indent and colon.
  std::vector<int> order(names->size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return (*names)[a] < (*names)[b]; });
  std::vector<JsonBuffer> keys;
  keys.reserve(order.size());
  for (int index : order) {
    JsonBuffer key;
    platform::append_raw(key, "        ");
    platform::append_json_string(key, (*names)[index], JsonForms::export_document);
    platform::append_raw(key, ": ");
    keys.push_back(std::move(key));
  }

  JsonBuffer& text = out.text();
  bool first_row = true;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    out.append(first_row ? "[\n      {\n" : ",\n      {\n");
    first_row = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (sqlite3_column_type(raw, order[i]) == SQLITE_BLOB) {
        return fail(fmt::format("The {} table holds binary data, which a JSON export cannot hold.", table));
      }
      text.insert(text.end(), keys[i].begin(), keys[i].end());
      platform::append_column_json(text, raw, order[i], JsonForms::export_document);
      out.append(i + 1 < order.size() ? ",\n" : "\n");
    }
    out.append("      }");
    out.flush_if_full();
  }
  out.append(first_row ? "[]" : "\n    ]");
  return {};
}

// The failure to report once table `failed` (an index into EXPORT_TABLES) could not be
// read: that of the first table in reading order that fails, which may be one not written
// yet, since the document lists the tables in another order.
Status first_failure(platform::Database& db, std::size_t failed, const std::array<bool, kTableCount>& written,
                     Status error) {
  Output discard([](std::string_view) {});
  for (std::size_t i = 0; i < failed; ++i) {
    if (written[i]) continue;
    if (Status read = write_table(db, EXPORT_TABLES[i], discard); !read) return read;
  }
  return error;
}

Status write_tables(platform::Database& db, Output& out) {
  std::array<std::size_t, kTableCount> order;
  for (std::size_t i = 0; i < kTableCount; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [](std::size_t a, std::size_t b) { return EXPORT_TABLES[a] < EXPORT_TABLES[b]; });
  std::array<bool, kTableCount> written{};
  out.append("{\n  \"format\": \"tolvane-export\",\n  \"tables\": {\n");
  for (std::size_t n = 0; n < kTableCount; ++n) {
    const std::size_t i = order[n];
    out.append("    ");
    platform::append_json_string(out.text(), EXPORT_TABLES[i], JsonForms::export_document);
    out.append(": ");
    if (Status rows = write_table(db, EXPORT_TABLES[i], out); !rows) {
      return first_failure(db, i, written, std::move(rows));
    }
    written[i] = true;
    out.append(n + 1 < kTableCount ? ",\n" : "\n");
  }
  out.append("  },\n  \"version\": 1\n}");
  out.flush();
  return {};
}

// The whole document into `out`, the tables in byte order of their names, read within one
// read transaction that is never committed, so that all tables show the same state of the
// database.
Status write_document(platform::Database& db, Output& out) {
  TOLVANE_TRY(db.exec("BEGIN"));
  Status written = write_tables(db, out);
  (void)db.exec("ROLLBACK");
  return written;
}

// Where the export's text goes: an unnamed file in the destination's folder, linked in under
// its name only once it is complete and on disk, and never over an existing file (see
// platform::PartialFile). A failure to create or write it is kept and the rest of the text
// dropped, while the reading goes on to the end: a failure to read, which is reported
// first, is still found, and a failed write leaves nothing behind.
class ExportFile {
 public:
  // `notes`: where the name of a temporary file is noted, on a disk without unnamed files.
  ExportFile(const std::filesystem::path& destination, const std::filesystem::path& notes) {
    if (platform::entry_exists(destination)) {
      failure_ = fail(std::string(kNeverOverwritten));
      return;
    }
    auto file = platform::PartialFile::create(destination, notes);
    if (!file) {
      failure_ = std::move(file).take_error();
      return;
    }
    file_.emplace(std::move(*file));
  }

  void write(std::string_view piece) {
    if (!file_) return;
    if (Status written = file_->write(piece); !written) {
      failure_ = std::move(written);
      file_.reset();
    }
  }

  Status publish() { return file_ ? file_->publish() : std::move(failure_); }

 private:
  std::optional<platform::PartialFile> file_;
  Status failure_;
};

}  // namespace

Result<std::string> export_document(platform::Database& db) {
  std::string document;
  Output out([&](std::string_view piece) { document += piece; });
  TOLVANE_TRY(write_document(db, out));
  return document;
}

Status export_database(const std::filesystem::path& database, const std::filesystem::path& destination) {
  auto db = connect(database, true);
  if (!db) return std::move(db).take_error();
  ExportFile file(destination, temporary_notes(database));
  Output out([&](std::string_view piece) { file.write(piece); });
  TOLVANE_TRY(write_document(*db, out));
  TOLVANE_TRY(db->close());
  return file.publish();
}

}  // namespace tolvane::data

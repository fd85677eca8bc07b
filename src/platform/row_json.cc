/*
 * Writes one SQLite column of the current row as JSON, and separately predicts whether that JSON
 * would fit in a given number of bytes without writing it. The bounds in column_json_fits follow
 * the forms append_column_json produces: a blob becomes an array of decimal byte values, and text
 * goes through the shared string writer. The fit check is meant to come before the append, so that
 * a reply stays under its limit.
 */
#include "platform/row_json.h"

namespace tolvane::platform {

void append_column_json(JsonBuffer& out, sqlite3_stmt* stmt, int i, JsonForms forms) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return append_json_integer(out, sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
      return append_json_real(out, sqlite3_column_double(stmt, i), forms);
    case SQLITE_TEXT: {
      // A null pointer is read as empty text.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
      return append_json_string(out, std::string_view(text ? text : "", size), forms);
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
      // A zero-length blob comes out as [].
      const int size = sqlite3_column_bytes(stmt, i);
      out.push_back('[');
      for (int k = 0; k < size; ++k) {
        if (k > 0) out.push_back(',');
        append_json_integer(out, data[k]);
      }
      out.push_back(']');
      return;
    }
    default:
      return append_raw(out, "null");
  }
}

bool column_json_fits(sqlite3_stmt* stmt, int i, std::size_t room) {
  constexpr std::size_t kScalarText = 32;  // the longest integer or real, or null
  const int type = sqlite3_column_type(stmt, i);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) return room >= kScalarText;
  const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
  if (type == SQLITE_BLOB) {
    // "[" and "]", each byte one to three digits, a comma between two.
    const std::size_t least = n == 0 ? 2 : 2 * n + 1;
    if (least > room) return false;
    if (4 * n + 1 <= room) return true;
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
    // Two brackets plus a comma between each pair make n+1; the loop then adds each byte's digit
    // count.
    std::size_t size = n + 1;
    for (std::size_t k = 0; k < n; ++k) size += data[k] < 10 ? 1 : data[k] < 100 ? 2 : 3;
    return size <= room;
  }
  // Quotes around the text; an escape takes at most six bytes for one.
  if (n + 2 > room) return false;
  // When even six bytes per text byte fit, the text is not fetched at all.
  if (6 * n + 2 <= room) return true;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
  // The text is measured exactly only when its length falls between the two bounds.
  return json_string_size(std::string_view(text ? text : "", n)) <= room;
}

}  // namespace tolvane::platform

// The values of a result row as JSON text: the one writer of the page's replies and of the
// export.
#pragma once

#include <sqlite3.h>

#include <cstddef>

#include "platform/json_writer.h"

namespace tolvane::platform {

// Column `i` of `stmt`'s current row: integers, reals, text (invalid UTF-8 replaced) and
// null as themselves, a blob as the array of its byte values.
void append_column_json(JsonBuffer& out, sqlite3_stmt* stmt, int i, JsonForms forms = JsonForms::page);

// Whether column `i` of the current row, written in the page's forms, takes at most `room`
// bytes. Decided from the value's length where that is enough; a value that might just fit
// is measured, and none is ever expanded (a zero-filled blob stays unallocated) to find out.
bool column_json_fits(sqlite3_stmt* stmt, int i, std::size_t room);

}  // namespace tolvane::platform

/*
 * Tests export_database end to end: each test builds the twelve-table database in its own TempDir
 * with SQL, exports it, and checks the written file against an exact text, a JSON parser's reading
 * or a direct scan of the database. The failure test also checks that nothing but the database
 * files and the destination is left in the folder. It switches platform::use_named_partial_files
 * and sets it back to false at its end, so tests run after it in the same process write unnamed
 * partial files again.
 */
#include "data/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/sqlite.h"
#include "tests/support/database_fixture.h"
#include "tests/support/temp_dir.h"

namespace tolvane::data {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_sql;
using testing::TempDir;
using testing::write_file;

// Twelve tables named as the app's; `projects` and `tasks` list their columns out of
// alphabetical order, the others have an id and a note.
void make_export_database(const fs::path& path) {
  // The two tables declare their columns out of order so that the export's key sorting shows:
  // projects' name, id, score, color comes out as color, id, name, score.
  std::string sql =
      "CREATE TABLE projects (name TEXT, id INTEGER PRIMARY KEY, score REAL, color TEXT);"
      "CREATE TABLE tasks (title TEXT, id INTEGER PRIMARY KEY, project_id INTEGER, big INTEGER, real REAL);";
  // With the two tables above, every name in EXPORT_TABLES exists, so an export of this database
  // fails only through what a test adds.
  for (const char* table : {"milestones", "activity_log", "time_log", "briefings", "weekly_briefs",
                            "project_reviews", "project_decisions", "project_session_state", "task_deferrals",
                            "proposal_deferrals"}) {
    sql += std::string("CREATE TABLE ") + table + " (id INTEGER PRIMARY KEY, note TEXT);";
  }
  run_sql(path, sql);
}

// The exact text of an export with no rows: each table on one line as [], the tables in byte order
// of their names, and no newline after the closing brace.
constexpr const char* kEmptyDocument = R"({
  "format": "tolvane-export",
  "tables": {
    "activity_log": [],
    "briefings": [],
    "milestones": [],
    "project_decisions": [],
    "project_reviews": [],
    "project_session_state": [],
    "projects": [],
    "proposal_deferrals": [],
    "task_deferrals": [],
    "tasks": [],
    "time_log": [],
    "weekly_briefs": []
  },
  "version": 1
})";

// Each row holds a case named in the header: escaping, reals in shortest exact form, an
// overflowing real, both integer limits, and text that is not UTF-8.
TEST(ExportDatabase, WritesTheDocumentByteForByte) {
  TempDir dir;
  fs::path db = dir / "tolvane.db";
  make_export_database(db);
  run_sql(db,
          "INSERT INTO projects VALUES ('Alpha \"quoted\" back\\slash', 1, 0.1 + 0.2, NULL);"
          "INSERT INTO projects VALUES ('line' || char(10) || 'tab' || char(9) || 'cr' || char(13) ||"
          " char(1) || char(8) || char(12) || char(31) || char(127) || ' é 😀 ' || char(8232), 2, 1.0, '#ff0000');"
          "INSERT INTO projects VALUES (CAST(X'41FF42' AS TEXT), 3, 1e300, '');"
          "INSERT INTO tasks VALUES ('{\"steps\":[1,2]}', 7, 1, 9223372036854775807, 9e999);"
          "INSERT INTO tasks VALUES ('neg', 8, 1, -9223372036854775808, -0.0);"
          "INSERT INTO briefings VALUES (1, '2025-03-04 05:06:07');");
  Status exported = export_database(db, dir / "export.json");
  ASSERT_TRUE(exported.ok()) << exported.error();

  // The expected text is spliced from raw strings and escaped pieces so that the DEL byte and the
  // three UTF-8 bytes of U+2028 sit in it literally, as the export writes them.
  const std::string expected = R"({
  "format": "tolvane-export",
  "tables": {
    "activity_log": [],
    "briefings": [
      {
        "id": 1,
        "note": "2025-03-04 05:06:07"
      }
    ],
    "milestones": [],
    "project_decisions": [],
    "project_reviews": [],
    "project_session_state": [],
    "projects": [
      {
        "color": null,
        "id": 1,
        "name": "Alpha \"quoted\" back\\slash",
        "score": 0.30000000000000004
      },
      {
        "color": "#ff0000",
        "id": 2,
        "name": "line\ntab\tcr\r\u0001\u0008\u000c\u001f)"
                               "\x7f"
                               R"( é 😀 )"
                               "\xe2\x80\xa8"
                               R"(",
        "score": 1.0
      },
      {
        "color": "",
        "id": 3,
        "name": "A�B",
        "score": 1e+300
      }
    ],
    "proposal_deferrals": [],
    "task_deferrals": [],
    "tasks": [
      {
        "big": 9223372036854775807,
        "id": 7,
        "project_id": 1,
        "real": null,
        "title": "{\"steps\":[1,2]}"
      },
      {
        "big": -9223372036854775808,
        "id": 8,
        "project_id": 1,
        "real": 0.0,
        "title": "neg"
      }
    ],
    "time_log": [],
    "weekly_briefs": []
  },
  "version": 1
})";
  std::string written = read_file(dir / "export.json");
  EXPECT_EQ(written, expected);

  // What a reader gets back: the same values, reals exactly.
  auto parsed = nlohmann::ordered_json::parse(written);
  // 0.30000000000000004 is the shortest text that parses back to exactly 0.1 + 0.2.
  EXPECT_EQ(parsed["tables"]["projects"][0]["score"].get<double>(), 0.1 + 0.2);
  // The 1.0 is written with its .0, so a reader still sees a real and not an integer.
  EXPECT_TRUE(parsed["tables"]["projects"][1]["score"].is_number_float());
  // INT64_MAX reads back as an integer and is not rounded through a double.
  EXPECT_EQ(parsed["tables"]["tasks"][0]["big"].get<std::int64_t>(), INT64_MAX);

  struct stat st {};
  ASSERT_EQ(::stat((dir / "export.json").c_str(), &st), 0);
  // The header promises owner-only mode 0600 for the exported file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ExportDatabase, AnEmptyDatabaseHasTwelveEmptyTables) {
  TempDir dir;
  make_export_database(dir / "tolvane.db");
  ASSERT_TRUE(export_database(dir / "tolvane.db", dir / "export.json").ok());
  EXPECT_EQ(read_file(dir / "export.json"), kEmptyDocument);
}

// Every case must fail, and it must leave an existing destination's content unchanged or leave no
// destination at all.
TEST(ExportDatabase, FailuresLeaveNoFileAndNeverTouchAnExistingOne) {
  struct Case {
    const char* name;
    const char* sql;          // applied to the twelve-table database
    bool destination_exists;  // "precious" is already at the destination
    std::string expected;
  } cases[] = {
      {"an existing destination", "", true, "Choose a new filename; existing files are never overwritten."},
      {"binary data", "INSERT INTO time_log VALUES (1, X'00FF')", false,
       "The time_log table holds binary data, which a JSON export cannot hold."},
      {"a missing table", "DROP TABLE weekly_briefs", false, "no such table: weekly_briefs"},
      {"the first table read fails first", "DROP TABLE weekly_briefs; DROP TABLE tasks", false,
       "no such table: tasks"},
      // The document lists activity_log first, but projects is read first.
      {"the first table read fails first, though listed later",
       "INSERT INTO projects VALUES (X'00', 1, 0.5, NULL); INSERT INTO activity_log VALUES (1, X'01')", false,
       "The projects table holds binary data, which a JSON export cannot hold."},
      {"a failure to read before an existing destination", "INSERT INTO time_log VALUES (1, X'00FF')", true,
       "The time_log table holds binary data, which a JSON export cannot hold."},
  };
  // The document is written while it is read: on a disk without unnamed files into a named
  // temporary beside the destination, which must go as well.
  for (bool named_temporaries : {false, true}) {
    // Each case runs twice: once with unnamed partial files, and once with named temporaries
    // beside the destination, which must be removed on failure as well.
    platform::use_named_partial_files(named_temporaries);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TempDir dir;
      make_export_database(dir / "tolvane.db");
      run_sql(dir / "tolvane.db", c.sql);
      // The known content "precious" lets the check below prove that the file was not replaced.
      if (c.destination_exists) write_file(dir / "export.json", "precious");
      // When the destination exists and a table holds binary data, the read failure is the one
      // expected. write_document's failure is returned before file.publish could report the
      // failure ExportFile kept at creation.
      Status exported = export_database(dir / "tolvane.db", dir / "export.json");
      ASSERT_FALSE(exported.ok());
      EXPECT_EQ(exported.error(), c.expected);
      if (c.destination_exists) {
        EXPECT_EQ(read_file(dir / "export.json"), "precious");
      } else {
        EXPECT_FALSE(fs::exists(dir / "export.json"));
      }
      // Nothing but the database and the destination, and no note of a temporary.
      for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // Names starting with tolvane.db cover the database and its SQLite sidecars. Directories
        // pass, but any file inside them, such as a leftover note, must still match.
        EXPECT_TRUE(entry.is_directory() || name.starts_with("tolvane.db") || name == "export.json") << entry.path();
      }
    }
  }
  // Restores the default for the tests that run after this one.
  platform::use_named_partial_files(false);
}

// Every value of every row reads back from the document as the database holds it (text that
// is not UTF-8 with replacement characters), the rows in the order of a scan, over enough
// rows that the document is written in many pieces.
TEST(ExportDatabase, TheDocumentReadsBackAsTheDatabasesRows) {
  // Checks values against the database itself, not against a fixed text, since the rows are
  // random.
  TempDir dir;
  fs::path db = dir / "tolvane.db";
  make_export_database(db);
  // The 20000 task rows take the document past Output's one-megabyte chunk, so the file is written
  // in more than one piece. char(0) puts a NUL inside text.
  run_sql(db,
          "INSERT INTO projects VALUES ('whole', 1, 1e15, 'x'), ('tiny', 2, 5e-324, NULL),"
          " ('huge', 3, -1.7976931348623157e308, ''), ('third', 4, 1.0 / 3, char(0)), ('nothing', 5, NULL, NULL);"
          // Random bytes taken as text: quotes, backslashes, control characters, broken UTF-8.
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
          " INSERT INTO tasks SELECT CAST(randomblob(abs(random()) % 64) AS TEXT), i,"
          " CASE WHEN i % 7 = 0 THEN NULL ELSE random() END, random() % 1000, random() / 7.0 FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
          " INSERT INTO activity_log SELECT i, 'caf' || char(233, 10, 9, 34, 92, 1, 127) || hex(randomblob(20))"
          " FROM n;");
  ASSERT_TRUE(export_database(db, dir / "export.json").ok());
  const auto document = nlohmann::json::parse(read_file(dir / "export.json"));
  EXPECT_EQ(document["format"], "tolvane-export");
  EXPECT_EQ(document["version"], 1);
  ASSERT_EQ(document["tables"].size(), std::size(EXPORT_TABLES));

  // The expected rows come from a separate read-only scan of the same file after the export.
  auto database = platform::Database::open(db, {.read_only = true});
  ASSERT_TRUE(database.ok()) << database.error();
  for (std::string_view table : EXPORT_TABLES) {
    SCOPED_TRACE(table);
    auto stmt = database->prepare(fmt::format("SELECT * FROM {}", table));
    ASSERT_TRUE(stmt.ok()) << stmt.error();
    nlohmann::json expected = nlohmann::json::array();
    // SELECT * yields declaration order while the export sorts its keys. nlohmann::json keeps
    // object keys sorted, so both sides dump in the same key order.
    while (stmt->step().value()) {
      nlohmann::json row = nlohmann::json::object();
      for (int i = 0; i < stmt->column_count(); ++i) {
        nlohmann::json& value = row[stmt->column_name(i)];
        switch (sqlite3_column_type(stmt->handle(), i)) {
          // A NULL column falls to the default branch and stays the null that row[...] created.
          case SQLITE_INTEGER: value = stmt->column_int(i); break;
          case SQLITE_FLOAT: value = sqlite3_column_double(stmt->handle(), i); break;
          // lossy_utf8 gives the replacement characters that the export writes for text that is
          // not UTF-8.
          case SQLITE_TEXT: value = platform::lossy_utf8(stmt->column_text(i)); break;
          default: break;
        }
      }
      expected.push_back(std::move(row));
    }
    const nlohmann::json& exported = document["tables"][std::string(table)];
    // Same count, then row by row in scan order.
    ASSERT_EQ(exported.size(), expected.size());
    // Written out, so that an integer and a real of the same value differ.
    for (std::size_t r = 0; r < expected.size(); ++r) ASSERT_EQ(exported[r].dump(), expected[r].dump()) << "row " << r;
  }
}

// The column name holds a quote followed by SQL. The export reads it only because quote_identifier
// doubles the inner quote.
TEST(ExportDatabase, ColumnNamesAreQuotedNotSpliced) {
  TempDir dir;
  make_export_database(dir / "tolvane.db");
  // A column name that would end the identifier if it were pasted into the query.
  run_sql(dir / "tolvane.db",
          "ALTER TABLE milestones ADD COLUMN \"x\"\" FROM projects; --\" TEXT;"
          "INSERT INTO milestones VALUES (1, 'n', 'v');");
  ASSERT_TRUE(export_database(dir / "tolvane.db", dir / "export.json").ok());
  auto parsed = nlohmann::ordered_json::parse(read_file(dir / "export.json"));
  // ordered_json keeps the document's order, so this also checks that the odd key sorts after id
  // and note.
  EXPECT_EQ(parsed["tables"]["milestones"][0], (nlohmann::ordered_json{{"id", 1}, {"note", "n"}, {"x\" FROM projects; --", "v"}}));
}

}  // namespace
}  // namespace tolvane::data

#include "platform/sql_set.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "lib/prewritten_json.h"
#include "platform/migrations.h"
#include "tests/support/temp_dir.h"

namespace tolvane::platform {
namespace {

using Json = nlohmann::ordered_json;

// The rows of a select, read back from the JSON text the page receives.
Result<Json> rows_of(Result<Json> reply) {
  if (!reply) return reply;
  const auto* text = prewritten_text(*reply);
  if (!text) return fail("the select's rows are not prewritten JSON text");
  return Json::parse(text->begin(), text->end());
}

Json select_args(const std::string& query, Json values = Json::array()) {
  return {{"db", "sqlite:tolvane.db"}, {"query", query}, {"values", std::move(values)}};
}

class SqlSetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sql.load({{"db", "sqlite:tolvane.db"}}).ok()); }

  Json select(const std::string& query, Json values = Json::array()) {
    auto r = rows_of(sql.select(select_args(query, values)));
    EXPECT_TRUE(r.ok()) << query << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Json();
  }
  Result<Json> exec(const std::string& query, Json values = Json::array()) {
    return sql.execute({{"db", "sqlite:tolvane.db"}, {"query", query}, {"values", values}});
  }
  void run(const std::string& query, Json values = Json::array()) {
    auto r = exec(query, values);
    ASSERT_TRUE(r.ok()) << query << ": " << r.error();
  }
  std::int64_t scalar(const std::string& query, Json values = Json::array()) {
    Json rows = select(query, values);
    if (rows.empty() || rows[0].empty() || rows[0].begin()->is_null()) return -1;
    return rows[0].begin()->get<std::int64_t>();
  }

  testing::TempDir dir;
  SqlSet sql{dir / "tolvane.db"};
};

TEST_F(SqlSetTest, LoadCreatesAWalFileWithAllMigrations) {
  EXPECT_TRUE(std::filesystem::exists(dir / "tolvane.db-wal"));
  Json history = select("SELECT version, description, success FROM migration_history ORDER BY version");
  ASSERT_EQ(history.size(), 10u);
  EXPECT_EQ(history[0]["description"], "create initial schema");
  EXPECT_EQ(history[9]["description"], "make timer changes atomic");
  EXPECT_EQ(select("PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_EQ(select("PRAGMA foreign_keys")[0]["foreign_keys"], 1);
  // Loading again is harmless and applies nothing twice.
  ASSERT_TRUE(sql.load({{"db", "sqlite:tolvane.db"}}).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM migration_history"), 10);
}

TEST_F(SqlSetTest, OnlyTheOneDatabaseUrlIsAccepted) {
  for (const char* url : {"sqlite:other.db", "sqlite:../tolvane.db", "sqlite:/tmp/tolvane.db", "sqlite:TOLVANE.db"}) {
    auto r = sql.select({{"db", url}, {"query", "SELECT 1"}, {"values", Json::array()}});
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), fmt::format("The database {} is not available; use sqlite:tolvane.db.", url));
  }
}

TEST_F(SqlSetTest, ValuesBindByTheirNumberNotTheirPosition) {
  Json rows = select("SELECT $2 AS second, $1 AS first, $2 || $1 AS both", {"a", "b"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["second"], "b");
  EXPECT_EQ(rows[0]["first"], "a");
  EXPECT_EQ(rows[0]["both"], "ba");

  Json typed = select("SELECT $1 AS n, $2 AS f, $3 AS t, $4 AS z, $5 AS b", {42, 1.5, "x", nullptr, true});
  EXPECT_EQ(typed[0], (Json{{"n", 42}, {"f", 1.5}, {"t", "x"}, {"z", nullptr}, {"b", 1}}));

  auto missing = exec("SELECT $1, $3", {"a", "b"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The statement uses $3 but only 2 values were given.");
}

TEST_F(SqlSetTest, ExecuteReportsChangesAndTheNewRowId) {
  auto r = exec("INSERT INTO projects (name, type, path) VALUES ($1, $2, $3)", {"P", "code", "/p"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["rows_affected"], 1);
  EXPECT_EQ((*r)["last_insert_id"], 1);
  // SQLite's own constraint text passes through unchanged.
  auto bad = exec("INSERT INTO projects (name, type, path) VALUES ('P', 'spaceship', '/p')");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "CHECK constraint failed: type IN ('code', 'physical', 'content', 'hybrid')");
}

Json batch_args(Json statements) { return {{"db", "sqlite:tolvane.db"}, {"statements", std::move(statements)}}; }

Json statement(const std::string& query, Json values = Json::array()) { return {{"query", query}, {"values", std::move(values)}}; }

TEST_F(SqlSetTest, ABatchWritesEveryStatementOrNone) {
  run("INSERT INTO projects (name, type, path) VALUES ('P', 'code', '/p')");
  const std::string insert =
      "INSERT INTO tasks (project_id, parent_task_id, title, priority) VALUES (1, $1, $2, $3)";
  // A later row the schema refuses takes the earlier ones back with it, with SQLite's text.
  auto refused = sql.execute_batch(batch_args({statement(insert, {nullptr, "parent", "high"}),
                                               statement(insert, {Json{{"insert_id_of", 0}}, "one", "medium"}),
                                               statement(insert, {Json{{"insert_id_of", 0}}, "two", "urgent"})}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "CHECK constraint failed: priority IN ('low', 'medium', 'high')");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 0);

  // The same batch with a sound row: all three, the children under the new parent.
  auto written = sql.execute_batch(batch_args({statement(insert, {nullptr, "parent", "high"}),
                                               statement(insert, {Json{{"insert_id_of", 0}}, "one", "medium"}),
                                               statement(insert, {Json{{"insert_id_of", 0}}, "two", "low"})}));
  ASSERT_TRUE(written.ok()) << written.error();
  ASSERT_EQ(written->size(), 3u);
  const std::int64_t parent = (*written)[0]["last_insert_id"].get<std::int64_t>();
  EXPECT_EQ((*written)[2]["rows_affected"], 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks WHERE parent_task_id = $1", {parent}), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 3);
  EXPECT_TRUE(sql.execute_batch(batch_args(Json::array())).value().empty());
}

// A batch keeps the page's rules and cannot open, end or mark a transaction of its own; after
// each refusal nothing of it is written and the connection is back out of the transaction.
TEST_F(SqlSetTest, ABatchRefusesWhatWouldBreakItsTransactionOrTheRules) {
  const Json insert = statement("INSERT INTO projects (name, type, path) VALUES ('P', 'code', '/p')");
  struct Case {
    Json statements;
    std::string error;
  } cases[] = {
      {{insert, statement("COMMIT")}, "not authorized"},
      {{insert, statement("BEGIN")}, "not authorized"},
      {{insert, statement("ROLLBACK")}, "not authorized"},
      {{insert, statement("SAVEPOINT inner")}, "not authorized"},
      {{insert, statement("RELEASE inner")}, "not authorized"},
      {{insert, statement("ATTACH DATABASE '" + (dir / "other.db").string() + "' AS other")}, "not authorized"},
      {{insert, statement("VACUUM")}, "not authorized"},
      {{insert, statement("SELECT 1; COMMIT")}, "Only one SQL statement can run at a time."},
      {{insert, statement("SELECT $1", Json::array({Json{{"insert_id_of", 1}}}))},
       "Statement 1 of the batch refers to statement 1, which does not come before it."},
      {{insert, statement("SELECT $1", Json::array({Json{{"insert_id_of", -1}}}))},
       "Statement 1 of the batch refers to a new row id that is not a statement number."},
      // A statement that inserted no row has no new row id to give; the connection's last
      // one belongs to an earlier, unrelated row.
      {{insert, statement("UPDATE projects SET name = 'Q'"), statement("SELECT $1", Json::array({Json{{"insert_id_of", 1}}}))},
       "Statement 2 of the batch refers to the new row id of statement 1, which inserted no row."},
      {{insert, statement("INSERT OR IGNORE INTO projects (id, name, type, path) SELECT id, name, type, path FROM projects"),
        statement("SELECT $1", Json::array({Json{{"insert_id_of", 1}}}))},
       "Statement 2 of the batch refers to the new row id of statement 1, which inserted no row."},
      {{insert,
        statement("INSERT INTO projects (id, name, type, path) SELECT id, 'R', type, path FROM projects WHERE true"
                  " ON CONFLICT (id) DO UPDATE SET name = excluded.name"),
        statement("SELECT $1", Json::array({Json{{"insert_id_of", 1}}}))},
       "Statement 2 of the batch refers to the new row id of statement 1, which inserted no row."},
      {{insert, "SELECT 1"}, "Statement 1 of the batch is not an object."},
      {{insert, Json::object()}, "The SQL statement is missing."},
  };
  for (const Case& c : cases) {
    auto r = sql.execute_batch(batch_args(c.statements));
    ASSERT_FALSE(r.ok()) << c.statements.dump();
    EXPECT_EQ(r.error(), c.error) << c.statements.dump();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects"), 0) << c.statements.dump();
  }
  auto missing = sql.execute_batch({{"db", "sqlite:tolvane.db"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The batch's statements are missing.");
  Json too_many = Json::array();
  for (std::size_t i = 0; i <= SqlSet::kBatchLimit; ++i) too_many.push_back(insert);
  auto large = sql.execute_batch(batch_args(too_many));
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(), "A batch holds at most 1000 statements.");
  // Outside a batch the page's own statements still run on their own.
  run("INSERT INTO projects (name, type, path) VALUES ('Q', 'code', '/q')");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects"), 1);
}

// Every refusal of the page's SQL, through both select and execute, with its sentence.
TEST_F(SqlSetTest, PageSqlCannotReachOtherFilesNativeCodeOrTheSchemasStorage) {
  const std::string outside = (dir / "outside.db").string();
  struct Case {
    std::string query;
    std::string error;
  } cases[] = {
      {"ATTACH DATABASE '" + outside + "' AS other", "not authorized"},
      {"DETACH DATABASE main", "not authorized"},
      {"VACUUM", "not authorized"},
      {"VACUUM INTO '" + outside + "'", "not authorized"},
      {"  /* hidden */ -- still\n vacuum main INTO '" + outside + "'", "not authorized"},
      {"PRAGMA temp_store_directory = '" + dir.path().string() + "'", "not authorized"},
      {"PRAGMA data_store_directory = '" + dir.path().string() + "'", "not authorized"},
      {"SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')", "not authorized"},
      // The FTS3 tokenizer hook: one argument leaks a library address, two make the next
      // FTS3 table call through any address given.
      {"SELECT fts3_tokenizer('simple')", "not authorized to use function: fts3_tokenizer"},
      {"SELECT hex(FTS3_TOKENIZER('porter'))", "not authorized to use function: FTS3_TOKENIZER"},
      {"SELECT fts3_tokenizer('evil', x'4141414141414141')", "not authorized to use function: fts3_tokenizer"},
      {"CREATE VIRTUAL TABLE t USING fts3(x, tokenize=evil)", "unknown tokenizer: evil"},
      // writable_schema, and the catalogue write it would allow.
      {"PRAGMA writable_schema=ON", "not authorized"},
      {"PRAGMA writable_schema", "not authorized"},
      {"PRAGMA main.writable_schema = 1", "not authorized"},
      {"UPDATE sqlite_master SET sql = 'garbage' WHERE name = 'projects'", "table sqlite_master may not be modified"},
      {"DELETE FROM sqlite_schema WHERE name = 'tasks'", "table sqlite_master may not be modified"},
      {"SELECT 1; ATTACH DATABASE '" + outside + "' AS other", "Only one SQL statement can run at a time."},
      {"PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'x'", "not authorized"},
      // Limits of the whole process, which would leave every connection out of memory.
      {"PRAGMA hard_heap_limit = 100000", "not authorized"},
      {"PRAGMA soft_heap_limit = 1", "not authorized"},
      {"PRAGMA main.hard_heap_limit", "not authorized"},
      {"   -- nothing but a comment", "The SQL statement is empty."},
      {"SELECT :name", "Parameters must be written $1, $2, … in this statement."},
  };
  for (const Case& c : cases) {
    auto r = exec(c.query);
    ASSERT_FALSE(r.ok()) << c.query;
    EXPECT_EQ(r.error(), c.error) << c.query;
    auto s = sql.select(select_args(c.query));
    ASSERT_FALSE(s.ok()) << c.query;
    EXPECT_EQ(s.error(), c.error) << c.query;
  }
  auto missing = sql.select({{"db", "sqlite:tolvane.db"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The SQL statement is missing.");

  // Writes that would corrupt the file are refused (a defensive connection would also let
  // them do nothing).
  const std::int64_t version = scalar("PRAGMA schema_version");
  EXPECT_FALSE(exec("PRAGMA schema_version = 1").ok());
  EXPECT_FALSE(exec("PRAGMA journal_mode = OFF").ok());
  EXPECT_EQ(scalar("PRAGMA schema_version"), version);
  EXPECT_EQ(select("PRAGMA journal_mode")[0]["journal_mode"], "wal");

  EXPECT_FALSE(std::filesystem::exists(outside));
  // The file is whole and the next start opens it.
  ASSERT_TRUE(sql.close({}).ok());
  SqlSet again(dir / "tolvane.db");
  ASSERT_TRUE(again.load({{"db", "sqlite:tolvane.db"}}).ok());
  auto check = rows_of(again.select(select_args("PRAGMA integrity_check")));
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ((*check)[0]["integrity_check"], "ok");
  EXPECT_EQ(rows_of(again.select(select_args("SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'projects'")))
                .value()[0]["n"],
            1);
}

// No single statement of the page's opens, ends or marks a transaction: one left open would
// take every later write with it at a normal quit. Every form SQLite knows, through both calls.
TEST_F(SqlSetTest, NoStatementControlsATransaction) {
  const char* forms[] = {"BEGIN", "BEGIN DEFERRED", "BEGIN IMMEDIATE", "BEGIN EXCLUSIVE", "BEGIN TRANSACTION",
                         "begin exclusive transaction", "COMMIT", "COMMIT TRANSACTION", "END", "END TRANSACTION",
                         "ROLLBACK", "ROLLBACK TRANSACTION", "SAVEPOINT s", "RELEASE s", "RELEASE SAVEPOINT s",
                         "ROLLBACK TO s", "ROLLBACK TRANSACTION TO SAVEPOINT s", "  /* c */ BEGIN"};
  for (const char* form : forms) {
    for (auto reply : {exec(form), sql.select(select_args(form))}) {
      ASSERT_FALSE(reply.ok()) << form;
      EXPECT_EQ(reply.error(), SqlSet::kNoTransactions) << form;
    }
    run("INSERT INTO projects (name, type, path) VALUES ($1, 'code', '/p')", {form});
  }
  // Every acknowledged write is in the file for the next start.
  ASSERT_TRUE(sql.close({}).ok());
  SqlSet again(dir / "tolvane.db");
  ASSERT_TRUE(again.load({{"db", "sqlite:tolvane.db"}}).ok());
  EXPECT_EQ(rows_of(again.select(select_args("SELECT count(*) AS n FROM projects"))).value()[0]["n"], std::size(forms));
  // A batch still runs in its own transaction.
  auto batch = again.execute_batch(
      {{"db", "sqlite:tolvane.db"},
       {"statements", Json::array({statement("INSERT INTO projects (name, type, path) VALUES ('B', 'code', '/b')")})}});
  ASSERT_TRUE(batch.ok()) << batch.error();
}

// No statement of the page's sets a pragma (ignore_check_constraints would let a bad row in
// that makes every later backup unrestorable, locking_mode=EXCLUSIVE would fail the next
// backup): every pragma SQLite lists, in every setting form, is refused and leaves what it
// reads as it was. Reading stays open where SQLite offers a pragma as a table without side
// effects, with an argument where that table takes one.
TEST_F(SqlSetTest, PragmasCanOnlyBeRead) {
  std::vector<std::string> names;
  for (const Json& row : select("SELECT name FROM pragma_pragma_list")) names.push_back(row["name"]);
  ASSERT_GT(names.size(), 50u);
  // What each pragma reads, where it can be read (a setting reads as one value), before and
  // after the attempts; null where it reads as a list.
  auto readings = [&] {
    std::map<std::string, Json> read;
    for (const std::string& name : names) {
      if (name == "optimize") continue;  // reading it runs ANALYZE
      auto rows = rows_of(sql.select(select_args("SELECT * FROM pragma_" + name)));
      if (rows) read[name] = rows->size() == 1 && (*rows)[0].size() == 1 ? *rows : Json();
    }
    return read;
  };
  const auto before = readings();
  for (const char* name : {"journal_mode", "foreign_keys", "ignore_check_constraints", "locking_mode", "synchronous",
                           "table_info", "integrity_check", "pragma_list"}) {
    EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << name;
  }
  // The pragmas whose argument names what to read; for the others, an argument sets.
  const std::set<std::string> reading_arguments = {"foreign_key_check", "foreign_key_list", "index_info", "index_list",
                                                   "index_xinfo", "integrity_check", "optimize", "quick_check",
                                                   "table_info", "table_list", "table_xinfo"};
  const std::set<std::string> refused_before = {"temp_store_directory", "data_store_directory", "writable_schema",
                                                "soft_heap_limit", "hard_heap_limit"};
  for (const std::string& name : names) {
    if (reading_arguments.contains(name)) continue;
    for (const std::string& form : {"PRAGMA " + name + " = 0", "PRAGMA main." + name + " = 'off'",
                                    "PRAGMA " + name + "(1)", "PRAGMA " + name + " = -1", "pragma " + name + "=ON"}) {
      for (auto reply : {exec(form), sql.select(select_args(form))}) {
        ASSERT_FALSE(reply.ok()) << form;
        if (refused_before.contains(name)) {
          EXPECT_EQ(reply.error(), "not authorized") << form;
        } else if (before.contains(name)) {
          EXPECT_EQ(reply.error(), fmt::format(fmt::runtime(SqlSet::kPragmaOnlyRead), name)) << form;
        } else {
          EXPECT_EQ(reply.error(), fmt::format(fmt::runtime(SqlSet::kPragmaUnavailable), name)) << form;
        }
      }
    }
  }
  for (const auto& [name, value] : readings()) EXPECT_EQ(value, before.at(name)) << name;
  // Reading: plain, as a table, and with an argument that names what to read.
  EXPECT_EQ(select("PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_EQ(select("SELECT * FROM pragma_foreign_keys")[0]["foreign_keys"], 1);
  EXPECT_EQ(select("PRAGMA ignore_check_constraints")[0]["ignore_check_constraints"], 0);
  EXPECT_EQ(select("PRAGMA locking_mode")[0]["locking_mode"], "normal");
  EXPECT_EQ(select("PRAGMA main.integrity_check(10)")[0]["integrity_check"], "ok");
  EXPECT_EQ(select("PRAGMA table_info(projects)")[1]["name"], "name");
  EXPECT_EQ(select("SELECT name FROM pragma_table_info('tasks') WHERE pk")[0]["name"], "id");
  EXPECT_FALSE(select("PRAGMA index_list('tasks')").empty());
  // A pragma SQLite does not know does nothing, and is refused all the same.
  auto unknown = exec("PRAGMA no_such_pragma = 1");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "PRAGMA no_such_pragma is not available here.");
  // Inside a batch as outside.
  auto batched = sql.execute_batch(
      {{"db", "sqlite:tolvane.db"}, {"statements", Json::array({statement("PRAGMA foreign_keys = OFF")})}});
  ASSERT_FALSE(batched.ok());
  EXPECT_EQ(batched.error(), "PRAGMA foreign_keys can only be read here; Tolvane keeps the database's settings as they are.");
  EXPECT_EQ(select("PRAGMA foreign_keys")[0]["foreign_keys"], 1);
}

TEST_F(SqlSetTest, RowsKeepTheQuerysColumnOrderAndEveryValueKind) {
  auto text = sql.select_text(select_args(
      "SELECT 3 AS zebra, 1.5 AS apple, 2.0 AS whole_real, 'caf' || char(233) AS text, "
      "CAST(x'41ff42c3' AS TEXT) AS bad_utf8, char(0, 10, 34, 92) AS escaped, x'00ff10' AS blob, "
      "x'' AS empty_blob, NULL AS absent, -9223372036854775807 - 1 AS smallest, 1e999 AS infinite, "
      "$1 AS bound, 1 AS twice, 2 AS twice",
      {"value"}));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(std::string(text->begin(), text->end()),
            "[{\"zebra\":3,\"apple\":1.5,\"whole_real\":2.0,\"text\":\"caf\xC3\xA9\","
            "\"bad_utf8\":\"A\xEF\xBF\xBD" "B\xEF\xBF\xBD\",\"escaped\":\"\\u0000\\n\\\"\\\\\","
            "\"blob\":[0,255,16],\"empty_blob\":[],\"absent\":null,\"smallest\":-9223372036854775808,"
            "\"infinite\":null,\"bound\":\"value\",\"twice\":1,\"twice\":2}]");
  // A repeated name reads as its last value, as it always has.
  EXPECT_EQ(Json::parse(text->begin(), text->end())[0]["twice"], 2);

  run("INSERT INTO projects (name, type, path) VALUES ('B', 'code', '/b'), ('A', 'content', '/a')");
  auto rows = sql.select_text(select_args("SELECT path, name, id FROM projects ORDER BY id"));
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(std::string(rows->begin(), rows->end()),
            R"([{"path":"/b","name":"B","id":1},{"path":"/a","name":"A","id":2}])");
  auto none = sql.select_text(select_args("SELECT * FROM projects WHERE id < 0"));
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(std::string(none->begin(), none->end()), "[]");
}

constexpr const char* kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// The statements never end by themselves, so however fast the machine, only the limit ends
// them; the wait for that is generous.
TEST_F(SqlSetTest, ARunawayQueryStopsAtTheTimeLimitAndTheNextOneRuns) {
  const std::string cases[] = {
      kEndless,
      // Every turn of the loop takes a while: the limit is still looked at every turn or two.
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT sum(length(randomblob(60000000))) FROM c",
  };
  for (const std::string& query : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto running = std::async(std::launch::async, [&] { return sql.select(select_args(query)); });
    if (running.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      sql.interrupt();
      FAIL() << query << ": not stopped within a minute";
    }
    auto r = running.get();
    ASSERT_FALSE(r.ok()) << query;
    EXPECT_EQ(r.error(), "The query ran longer than 5 seconds and was stopped.") << query;
    EXPECT_GE(std::chrono::steady_clock::now() - start, SqlSet::kStatementLimit) << query;
    EXPECT_EQ(scalar("SELECT 41 + 1"), 42);
  }
}

// Whatever builds it, no value of the page's statements passes a bound a little above the
// reply's: the statement is refused at once, without the seconds and gigabytes the value
// would take, and the connection goes on serving. Ordinary large values stay served.
TEST_F(SqlSetTest, NoStatementBuildsAValueLargerThanAReplyCouldCarry) {
  // Refused for the value's size alone, however long this machine takes to build the part of
  // it that is within the bound: the time limit here is far beyond any machine's.
  SqlSet patient(dir / "tolvane.db", std::chrono::hours(1));
  ASSERT_TRUE(patient.load({{"db", "sqlite:tolvane.db"}}).ok());
  const std::string three_rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) ";
  const std::string cases[] = {
      "SELECT length(randomblob(999000000)), length(randomblob(999000000))",
      "SELECT randomblob(999000000), randomblob(999000000), randomblob(999000000), randomblob(999000000),"
      " randomblob(999000000)",
      "SELECT length(zeroblob(999000000))",
      "SELECT length(hex(zeroblob(40000000)))",
      "SELECT length(replace(hex(zeroblob(1000000)), '0', '" + std::string(64, '0') + "'))",
      three_rows + "SELECT length(group_concat(CAST(zeroblob(30000000) AS TEXT))) FROM n",
  };
  for (const std::string& query : cases) {
    auto selected = patient.select(select_args(query));
    ASSERT_FALSE(selected.ok()) << query;
    EXPECT_EQ(selected.error(), SqlSet::kValueTooLarge) << query;
    auto executed = patient.execute(select_args(query));
    ASSERT_FALSE(executed.ok()) << query;
    EXPECT_EQ(executed.error(), SqlSet::kValueTooLarge) << query;
  }
  // printf gives up on a value past the bound with null.
  EXPECT_EQ(rows_of(patient.select(select_args("SELECT printf('%999000000d', 1) IS NULL AS refused"))).value(),
            Json::parse(R"([{"refused": 1}])"));
  // A value given by the page is held to the same bound.
  auto given = patient.execute(select_args("SELECT length($1)", {std::string(SqlSet::kValueLimit + 1, 'x')}));
  ASSERT_FALSE(given.ok());
  EXPECT_EQ(given.error(), SqlSet::kValueTooLarge);

  // Ordinary large values, given and made, are served as before.
  auto stored = patient.execute(
      select_args("INSERT INTO projects (name, type, path) VALUES ($1, 'code', '/p')", {std::string(2'000'000, 'n')}));
  ASSERT_TRUE(stored.ok()) << stored.error();
  auto large = rows_of(patient.select(select_args("SELECT length(name) AS stored, hex(randomblob(1000000)) AS made FROM projects")));
  ASSERT_TRUE(large.ok()) << large.error();
  EXPECT_EQ((*large)[0]["stored"], 2'000'000);
  EXPECT_EQ((*large)[0]["made"].get_ref<const std::string&>().size(), 2'000'000u);
}

// Inside one function call neither the progress handler nor the length limit can stop a
// statement: printf repeating a character two billion times, a JSON array of a hundred
// values of 60 MB, trim comparing 60 MB with a megabyte of characters. Every function SQLite
// lists on the page's connection is classified here, so that a function a newer SQLite adds
// fails the first test below until it is: each that makes text or blobs, or scans one value
// against another, is called with its worst arguments (the tests after it, a group each) and
// must answer within the bounds, with a value or one of their sentences, holding at most the
// memory budget, and the next statement must be answered at once.
struct FunctionCases {
  std::map<std::string, std::vector<std::string>> worst;
  std::set<std::string> bounded;
};

const FunctionCases& function_cases() {
  static const FunctionCases cases = [] {
    auto many = [](const std::string& item, int n) {
      std::string out;
      for (int i = 0; i < n; ++i) out += (i ? ", " : "") + item;
      return out;
    };
    auto repeat = [](const std::string& item, int n) {
      std::string out;
      for (int i = 0; i < n; ++i) out += item;
      return out;
    };
    const std::string forty_rows = " FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) SELECT i FROM n)";
    const std::string three_rows = " FROM (SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3)";
    auto printf_cases = [&](const std::string& name) {
      return std::vector<std::string>{
          "SELECT " + name + "('" + repeat("%.2000000000c", 40) + "', 'x')",
          "SELECT " + name + "('" + repeat("%.*c", 40) + "', " + many("2000000000, 'x'", 40) + ")",
          "SELECT " + name + "('" + repeat("%-2147483647.2147483647c", 40) + "')",
          "SELECT " + name + "('" + repeat("%s", 100) + "', " + many("$1", 100) + ")",
          "SELECT " + name + "('%.2000000000d%.2000000000f%2000000000s%.2000000000q', 1, 1.5, 'x', 'y')",
      };
    };
    std::map<std::string, std::vector<std::string>> worst = {
        {"printf", printf_cases("printf")},
        {"format", printf_cases("format")},
        {"char", {"SELECT char(" + many("1114111", 127) + ")"}},
        {"replace",
         {"SELECT replace($1, substr($1, 1, 20000000) || 'b', '')", "SELECT replace($1, 'a', 'aa')",
          "SELECT replace($1, substr($1, 1, 1000), $1)"}},
        {"instr", {"SELECT instr($1, substr($1, 1, 20000000) || 'b')"}},
        // Each character of $1 is found last among a million.
        {"trim", {"SELECT trim($1, replace(substr($1, 1, 1000000), 'a', 'b') || 'a')"}},
        {"ltrim", {"SELECT ltrim($1, replace(substr($1, 1, 1000000), 'a', 'b') || 'a')"}},
        {"rtrim", {"SELECT rtrim($1, replace(substr($1, 1, 1000000), 'a', 'b') || 'a')"}},
        {"like", {"SELECT $1 LIKE '%' || substr($1, 1, 49000) || 'b'",
                  "SELECT like('%' || substr($1, 1, 49000) || 'b', $1, '!')"}},
        {"glob", {"SELECT $1 GLOB '*[' || replace(substr($1, 1, 49000), 'a', 'b') || ']c'"}},
        {"substr", {"SELECT substr(zeroblob(60000000), 1, 2000000000)", "SELECT substr($1 || $1, 2)"}},
        {"substring", {"SELECT substring($1, -2000000000, 2147483647)"}},
        {"hex", {"SELECT hex(zeroblob(60000000))"}},
        {"unhex", {"SELECT unhex($1 || $1)"}},
        {"quote", {"SELECT quote(zeroblob(60000000))", "SELECT quote($1)"}},
        {"zeroblob", {"SELECT zeroblob(2000000000)", "SELECT hex(zeroblob(2000000000))"}},
        {"randomblob", {"SELECT randomblob(2000000000)", "SELECT " + many("randomblob(60000000)", 10)}},
        {"upper", {"SELECT upper($1)"}},
        {"lower", {"SELECT lower($1)"}},
        {"concat", {"SELECT concat(" + many("$1", 100) + ")"}},
        {"concat_ws", {"SELECT concat_ws($1, " + many("$1", 100) + ")"}},
        {"group_concat", {"SELECT group_concat($1, $1)" + three_rows}},
        {"string_agg", {"SELECT string_agg($1, $1)" + three_rows}},
        {"strftime", {"SELECT strftime(replace(substr($1, 1, 30000000), 'a', '%J'), 'now')"}},
        {"json", {"SELECT json(json_array($1))"}},
        {"json_array", {"SELECT json_array(" + many("$1", 120) + ")", "SELECT json_array(" + many("$2", 20) + ")"}},
        {"json_object", {"SELECT json_object(" + many("'k', $1", 60) + ")"}},
        {"json_quote", {"SELECT json_quote($2)", "SELECT json_quote($1)"}},
        {"json_insert", {"SELECT json_insert('[]', " + many("'$[#]', $1", 60) + ")"}},
        {"json_set", {"SELECT json_set('{}', " + many("'$.a', $1, '$.b', $1", 30) + ")"}},
        {"json_replace", {"SELECT json_replace('[0,0,0,0]', " + many("'$[0]', $1, '$[1]', $1", 30) + ")"}},
        {"json_patch", {"SELECT json_patch(json_object('a', $1), json_object('b', $1))"}},
        {"json_remove", {"SELECT json_remove(json_array($1, $1), '$[9]')"}},
        {"json_extract", {"SELECT json_extract(json_array($1), " + many("'$'", 60) + ")"}},
        {"->", {"SELECT json_array($1) -> '$'"}},
        {"->>", {"SELECT json_array($2) ->> '$[0]'"}},
        {"json_group_array", {"SELECT json_group_array($1)" + forty_rows}},
        {"json_group_object", {"SELECT json_group_object(i, $1)" + forty_rows}},
        {"highlight", {"SELECT highlight(ft, 0, $1, $1) FROM ft WHERE ft MATCH 'a'"}},
        {"snippet", {"SELECT snippet(ft, 0, $1, $1, $1, 64) FROM ft WHERE ft MATCH 'a'"}},
        {"rtreenode", {"SELECT rtreenode(2, x'0000ffff' || zeroblob(60000000))"}},
    };
    // What makes no text or blob but a number or a value of a fixed size, or answers with one
    // of its arguments, in time linear in their length; or works only on the tables of a
    // full-text or r-tree index (bounded by the budget like any other); or is refused.
    std::set<std::string> bounded = {
        "abs", "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "avg", "bm25", "ceil", "ceiling",
        "changes", "coalesce", "cos", "cosh", "count", "cume_dist", "current_date", "current_time",
        "current_timestamp", "date", "datetime", "degrees", "dense_rank", "exp", "first_value", "floor",
        "fts3_tokenizer", "fts5", "fts5_source_id", "ifnull", "iif", "json_array_length", "json_type", "json_valid",
        "julianday", "lag", "last_insert_rowid", "last_value", "lead", "length", "likelihood", "likely", "ln",
        "load_extension", "log", "log10", "log2", "match", "matchinfo", "max", "min", "mod", "nth_value", "ntile",
        "nullif", "offsets", "optimize", "percent_rank", "pi", "pow", "power", "radians", "random", "rank", "round",
        "row_number", "rtreecheck", "rtreedepth", "sign", "sin", "sinh", "soundex", "sqlite_compileoption_get",
        "sqlite_compileoption_used", "sqlite_log", "sqlite_source_id", "sqlite_version", "sqrt", "subtype", "sum",
        "tan", "tanh", "time", "total", "total_changes", "trunc", "typeof", "unicode", "unixepoch", "unlikely",
        "octet_length", "timediff", "if", "sqlite_offset", "unistr", "unistr_quote", "median", "percentile",
        "percentile_cont", "percentile_disc"};
    return FunctionCases{std::move(worst), std::move(bounded)};
  }();
  return cases;
}

class FunctionBounds : public SqlSetTest {
 protected:
  std::set<std::string> listed() {
    std::set<std::string> names;
    for (const Json& row : select("SELECT DISTINCT name FROM pragma_function_list")) names.insert(row["name"]);
    return names;
  }
  // Calls each function of `group` (where this SQLite has it) with its worst arguments.
  void expect_bounded(const std::vector<std::string>& group) {
    ASSERT_TRUE(statement_budget_installed());
    // $1 is 60 MB of text, $2 20 MB of a character JSON writes as six: given by the page,
    // so that making them costs the statement nothing.
    const Json values = {std::string(60'000'000, 'a'), std::string(20'000'000, '\x01')};
    run("CREATE VIRTUAL TABLE ft USING fts5(d)");
    run("INSERT INTO ft VALUES ('a a a a a a a a a a')");
    const std::set<std::string> bounds = {
        std::string(SqlSet::kValueTooLarge), std::string(SqlSet::kMemoryTooLarge),
        std::string(CheckedFunctions::kTooMuchWork), "The query ran longer than 5 seconds and was stopped.",
        "This reply is larger than 64 MB, the most a reply may carry."};
    const std::set<std::string> names = listed();
    for (const std::string& name : group) {
      ASSERT_TRUE(function_cases().worst.contains(name)) << name;
      if (!names.contains(name)) continue;  // not in this SQLite
      for (const std::string& query : function_cases().worst.at(name)) {
        const std::string shown = query.substr(0, 160);
        // The refusal's sentence, or nothing for rows served.
        auto running = std::async(std::launch::async, [&]() -> std::optional<std::string> {
          auto rows = sql.select_text(select_args(query, values));
          if (rows) return std::nullopt;
          return rows.error();
        });
        if (running.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
          sql.interrupt();
          running.wait();
          FAIL() << name << ": not answered within a minute: " << shown;
        }
        const std::optional<std::string> refusal = running.get();
        if (refusal) {
          EXPECT_TRUE(bounds.contains(*refusal)) << name << ": " << *refusal << ": " << shown;
        }
        EXPECT_LE(sql.last_statement_peak(), SqlSet::kMemoryLimit) << name << ": " << shown;
        EXPECT_EQ(scalar("SELECT 41 + 1"), 42) << name;
      }
    }
  }
};

const std::vector<std::string> kFormats = {"printf", "format", "char", "zeroblob", "randomblob", "strftime"};
const std::vector<std::string> kScans = {"replace", "instr", "trim", "ltrim", "rtrim", "like", "glob"};
const std::vector<std::string> kText = {"substr", "substring", "hex", "unhex", "quote", "upper", "lower",
                                        "concat", "concat_ws", "group_concat", "string_agg", "highlight", "snippet",
                                        "rtreenode"};
const std::vector<std::string> kJsonBuilders = {"json_array", "json_object", "json_insert", "json_set",
                                                "json_replace", "json_patch", "json_group_array", "json_group_object"};
const std::vector<std::string> kJsonReaders = {"json", "json_quote", "json_remove", "json_extract", "->", "->>"};

TEST_F(FunctionBounds, EveryFunctionSQLiteListsIsClassified) {
  const std::set<std::string> names = listed();
  ASSERT_GT(names.size(), 100u);
  for (const std::string& name : names) {
    EXPECT_TRUE(function_cases().worst.contains(name) || function_cases().bounded.contains(name))
        << name << " is a function this SQLite has that no case here covers: give it its worst arguments, "
        << "or say why it cannot build text or run long";
  }
  std::set<std::string> grouped;
  for (const auto* group : {&kFormats, &kScans, &kText, &kJsonBuilders, &kJsonReaders}) {
    grouped.insert(group->begin(), group->end());
  }
  for (const auto& [name, queries] : function_cases().worst) EXPECT_TRUE(grouped.contains(name)) << name;
}

TEST_F(FunctionBounds, FormatsAndRepeats) { expect_bounded(kFormats); }
TEST_F(FunctionBounds, Scans) { expect_bounded(kScans); }
TEST_F(FunctionBounds, TextAndBlobs) { expect_bounded(kText); }
TEST_F(FunctionBounds, JsonBuilders) { expect_bounded(kJsonBuilders); }
TEST_F(FunctionBounds, JsonReaders) { expect_bounded(kJsonReaders); }

// An allocation SQLite cannot make fails its own statement and nothing after it.
TEST_F(SqlSetTest, AFailedAllocationFailsOnlyItsStatement) {
  const sqlite3_int64 earlier = sqlite3_hard_heap_limit64(-1);
  sqlite3_hard_heap_limit64(sqlite3_memory_used() + 8 * 1024 * 1024);
  auto starved = sql.select(select_args("SELECT length(randomblob(32000000))"));
  auto starved_write = exec("INSERT INTO projects (name, type, path) VALUES (randomblob(32000000), 'code', '/p')");
  sqlite3_hard_heap_limit64(earlier);
  ASSERT_FALSE(starved.ok());
  EXPECT_EQ(starved.error(), "out of memory");
  ASSERT_FALSE(starved_write.ok());
  EXPECT_EQ(starved_write.error(), "out of memory");

  EXPECT_EQ(scalar("SELECT length(randomblob(32000000))"), 32'000'000);
  run("INSERT INTO projects (name, type, path) VALUES ('P', 'code', '/p')");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects"), 1);
}

TEST_F(SqlSetTest, AReplyHasABoundThatLargeRealRepliesStayWellUnder) {
  // What is served follows from the bound alone, not from how fast this machine writes
  // thirty megabytes: the time limit here is far beyond any machine's.
  SqlSet patient(dir / "tolvane.db", std::chrono::hours(1));
  ASSERT_TRUE(patient.load({{"db", "sqlite:tolvane.db"}}).ok());
  // `rows` rows of `value`, with the reply's own text length when it is served.
  auto rows = [](int rows, const std::string& value) {
    return fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) SELECT {} AS v FROM n",
                       rows, value);
  };
  const std::string controls = "replace(hex(zeroblob({})), '0', char(1))";  // each byte escaped to six
  struct Case {
    const char* what;
    std::string query;
    bool served;
  } cases[] = {
      {"zero-filled blobs, each past the bound", rows(8, "zeroblob(40000000)"), false},
      {"rows that only together pass it", rows(40, "hex(zeroblob(1000000))"), false},
      {"text whose escapes pass it", rows(1, fmt::format(fmt::runtime(controls), 6'000'000)), false},
      {"text whose escapes fit", rows(1, fmt::format(fmt::runtime(controls), 2'000'000)), true},
      {"a blob that fits only when measured", rows(1, "zeroblob(20000000)"), true},
      {"thirty megabytes of text", rows(3, "hex(zeroblob(5000000))"), true},
  };
  for (const Case& c : cases) {
    auto text = patient.select_text(select_args(c.query));
    EXPECT_EQ(text.ok(), c.served) << c.what;
    if (text) {
      EXPECT_LE(text->size(), 64u * 1024 * 1024) << c.what;
      EXPECT_TRUE(Json::accept(text->begin(), text->end())) << c.what;
    } else {
      EXPECT_EQ(text.error(), "This reply is larger than 64 MB, the most a reply may carry.") << c.what;
    }
  }
  EXPECT_EQ(rows_of(patient.select(select_args("SELECT 41 + 1 AS n"))).value()[0]["n"], 42);
}

TEST_F(SqlSetTest, InterruptStopsTheRunningStatementAndRefusesLaterOnes) {
  run("INSERT INTO projects (name, type, path) VALUES ('P', 'code', '/p')");
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sql.interrupt();
  });
  auto r = exec(std::string("UPDATE projects SET name = (") + kEndless + ")");
  stopper.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Tolvane is shutting down.");
  for (auto later : {exec("SELECT 1"), sql.select(select_args("SELECT 1")), sql.load({{"db", "sqlite:tolvane.db"}})}) {
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), "Tolvane is shutting down.");
  }
  // The stopped write left nothing behind.
  ASSERT_TRUE(sql.close({}).ok());
  SqlSet again(dir / "tolvane.db");
  ASSERT_TRUE(again.load({{"db", "sqlite:tolvane.db"}}).ok());
  EXPECT_EQ(rows_of(again.select(select_args("SELECT name FROM projects"))).value(), (Json::array({{{"name", "P"}}})));
}

TEST_F(SqlSetTest, CloseThenLoadOpensAgain) {
  run("INSERT INTO projects (name, type, path) VALUES ('P', 'code', '/p')");
  ASSERT_TRUE(sql.close({{"db", "sqlite:tolvane.db"}}).ok());
  EXPECT_FALSE(exec("SELECT 1").ok());
  ASSERT_TRUE(sql.load({{"db", "sqlite:tolvane.db"}}).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects"), 1);
}

// The rules the schema's triggers carry, one case per row of behaviour.
class SchemaRules : public SqlSetTest {
 protected:
  void SetUp() override {
    SqlSetTest::SetUp();
    run("INSERT INTO projects (name, type, path) VALUES ('P', 'code', '/p')");
    run("INSERT INTO project_reviews (project_id, generated_at, snapshot_fingerprint, context_signature, "
        "snapshot_json, payload) VALUES (1, 'now', 'f', 's', '{}', '{}')");
  }
  Result<Json> decide(const std::string& key, const std::string& status, const std::string& title,
                      const std::string& reason = "") {
    return exec(
        "INSERT INTO project_decisions (project_id, review_id, suggestion_key, status, title, description, "
        "priority, rank, reason, evidence_json, decided_at) VALUES (1, 1, $1, $2, $3, 'd', 'high', 0, $4, '[]', 'now')",
        {key, status, title, reason});
  }
  void task(const std::string& title, std::optional<int> parent = std::nullopt, int order = 0) {
    run("INSERT INTO tasks (project_id, parent_task_id, title, display_order) VALUES (1, $1, $2, $3)",
        {parent ? Json(*parent) : Json(nullptr), title, order});
  }
  std::int64_t actual(int task_id) { return scalar("SELECT actual_minutes FROM tasks WHERE id = $1", {task_id}); }
};

TEST_F(SchemaRules, ApprovalCreatesItsTaskAfterTheLastTopLevelOne) {
  ASSERT_TRUE(decide("a", "approved", "First").ok());
  EXPECT_EQ(select("SELECT title, ai_generated, display_order, status, parent_task_id FROM tasks")[0],
            (Json{{"title", "First"}, {"ai_generated", 1}, {"display_order", 0}, {"status", "todo"},
                  {"parent_task_id", nullptr}}));
  task("Top", std::nullopt, 7);
  task("Sub", 1, 50);  // sub-tasks do not count
  ASSERT_TRUE(decide("b", "approved", "Second").ok());
  EXPECT_EQ(scalar("SELECT display_order FROM tasks WHERE title = 'Second'"), 8);
  EXPECT_EQ(scalar("SELECT task_id FROM project_decisions WHERE suggestion_key = 'b'"),
            scalar("SELECT id FROM tasks WHERE title = 'Second'"));
}

TEST_F(SchemaRules, ApprovalOfAnExistingTitleLinksTheOldestMatch) {
  task("  Write Tests ");
  task("write tests");
  ASSERT_TRUE(decide("a", "approved", "WRITE TESTS").ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 2);
  EXPECT_EQ(scalar("SELECT task_id FROM project_decisions"), 1);
  EXPECT_EQ(select("SELECT content FROM activity_log")[0]["content"], "approved suggestion: WRITE TESTS");
}

TEST_F(SchemaRules, RejectionLogsWithAndWithoutReason) {
  ASSERT_TRUE(decide("a", "rejected", "Nope").ok());
  ASSERT_TRUE(decide("b", "rejected", "Later", "not now").ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM project_decisions WHERE task_id IS NULL"), 2);
  Json log = select("SELECT content FROM activity_log ORDER BY id");
  EXPECT_EQ(log[0]["content"], "rejected suggestion: Nope");
  EXPECT_EQ(log[1]["content"], "rejected suggestion: Later — not now");
  auto again = decide("a", "approved", "Nope");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "UNIQUE constraint failed: project_decisions.project_id, project_decisions.suggestion_key");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 0);  // the failed approval left no task behind
}

TEST_F(SchemaRules, TimerStartStopsTheRunningOneAtomically) {
  task("A");
  task("B");
  struct Case {
    const char* first_start;
    const char* second_start;
    std::int64_t minutes;
    const char* ended_at;
  } cases[] = {
      {"2025-01-01T10:00:00.000Z", "2025-01-01T10:00:20.000Z", 1, "2025-01-01T10:00:20.000Z"},
      {"2025-01-01T10:00:00.000Z", "2025-01-01T10:45:00.000Z", 45, "2025-01-01T10:45:00.000Z"},
      {"2025-01-01T10:00:00.000Z", "2025-01-01T09:00:00.000Z", 0, "2025-01-01T10:00:00.000Z"},
      {"2025-01-01T10:00:00.000Z", "2025-01-01T10:00:00.000Z", 0, "2025-01-01T10:00:00.000Z"},
  };
  for (const Case& c : cases) {
    run("DELETE FROM time_log");
    run("UPDATE tasks SET actual_minutes = 0");
    run("INSERT INTO time_log (task_id, started_at) VALUES (1, $1)", {c.first_start});
    run("INSERT INTO time_log (task_id, started_at) VALUES (2, $1)", {c.second_start});
    Json old = select("SELECT ended_at, minutes FROM time_log WHERE task_id = 1")[0];
    EXPECT_EQ(old["minutes"], c.minutes) << c.second_start;
    EXPECT_EQ(old["ended_at"], c.ended_at) << c.second_start;
    EXPECT_EQ(actual(1), c.minutes) << c.second_start;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM time_log WHERE ended_at IS NULL"), 1);
  }
}

TEST_F(SchemaRules, TimerForAMissingTaskKeepsThePreviousOneRunning) {
  task("A");
  run("INSERT INTO time_log (task_id, started_at) VALUES (1, '2025-01-01T10:00:00.000Z')");
  auto r = exec("INSERT INTO time_log (task_id, started_at) VALUES (99, '2025-01-01T11:00:00.000Z')");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Task no longer exists");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM time_log WHERE ended_at IS NULL AND task_id = 1"), 1);
  EXPECT_EQ(actual(1), 0);
  // A second running row made other than by a plain insert is refused.
  run("INSERT INTO time_log (task_id, started_at, ended_at, minutes) VALUES (1, 'a', 'b', 5)");
  auto reopen = exec("UPDATE time_log SET ended_at = NULL WHERE minutes = 5");
  ASSERT_FALSE(reopen.ok());
  EXPECT_EQ(reopen.error(), "UNIQUE constraint failed: index 'one_running_timer'");
}

TEST_F(SchemaRules, TotalsFollowEveryInsertEditDeleteAndMove) {
  task("A");
  task("B");
  run("INSERT INTO time_log (task_id, started_at, ended_at, minutes) VALUES (1, 'a', 'b', 30)");
  EXPECT_EQ(actual(1), 30);
  run("UPDATE time_log SET minutes = 10 WHERE id = 1");
  EXPECT_EQ(actual(1), 10);
  run("UPDATE tasks SET actual_minutes = 5 WHERE id = 1");  // stored lower than the entries' sum
  run("UPDATE time_log SET minutes = 0 WHERE id = 1");
  EXPECT_EQ(actual(1), 0);  // never below zero
  run("UPDATE time_log SET minutes = 20 WHERE id = 1");
  EXPECT_EQ(actual(1), 20);
  // Moving an entry to another task moves its minutes.
  run("UPDATE time_log SET task_id = 2 WHERE id = 1");
  EXPECT_EQ(actual(1), 0);
  EXPECT_EQ(actual(2), 20);
  run("UPDATE time_log SET task_id = 1, minutes = 25 WHERE id = 1");
  EXPECT_EQ(actual(1), 25);
  EXPECT_EQ(actual(2), 0);
  // Deleting a running entry changes nothing; a finished one subtracts.
  run("INSERT INTO time_log (task_id, started_at) VALUES (1, '2025-01-01T10:00:00.000Z')");
  run("DELETE FROM time_log WHERE ended_at IS NULL");
  EXPECT_EQ(actual(1), 25);
  run("DELETE FROM time_log WHERE id = 1");
  EXPECT_EQ(actual(1), 0);
}

TEST_F(SchemaRules, DeletingAProjectTakesEverythingWithIt) {
  task("A");
  task("Sub", 1);
  ASSERT_TRUE(decide("a", "approved", "Approved").ok());
  run("INSERT INTO time_log (task_id, started_at, ended_at, minutes) VALUES (2, 'a', 'b', 3)");
  run("INSERT INTO milestones (project_id, title) VALUES (1, 'M')");
  run("INSERT INTO briefings (project_id, content) VALUES (1, '{}')");
  run("INSERT INTO project_session_state (project_id, project_path) VALUES (1, '/p')");
  run("INSERT INTO task_deferrals (task_id, deferred_at) VALUES (1, 'now')");
  run("INSERT INTO proposal_deferrals (project_id, suggestion_key, title, deferred_at) VALUES (1, 'k', 't', 'now')");
  run("DELETE FROM projects WHERE id = 1");
  for (const char* table : {"tasks", "time_log", "milestones", "activity_log", "briefings", "project_reviews",
                            "project_decisions", "project_session_state", "task_deferrals", "proposal_deferrals"}) {
    EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
}

TEST(Migrations, ChecksumsArePinned) {
  // A released migration's text never changes: every database that applied it stores this digest.
  constexpr const char* kPinned[10] = {
      "7db9a88ebc9b7346fdbac5130f77c4e335bf772e36b36135d42d673110904e29",
      "48ab3f46968e006c4a10413b8cd9821108c7c009bd962d073427a92046442340",
      "ae38f46c0dfa80549e3e5b44de84a82b2eaf30dc8c2eb7a38682a53afc74db21",
      "287243f99a2bc2b6981723c89eae30042bdfbd42f32dbbb9a63237f669807515",
      "afbd2ddc735654b8804ced2369fbdf4f67e21118d40c9b0e68b1f4a2190fd874",
      "d0f077b3e885b32901cc331fae7cd4b7c00be0999a4e920ee404e61c909afb27",
      "96197793748e22c9232c4bf4ff12d1cddebbb9c64f66a89069f9bde92cd6de0c",
      "3ee20351dbdedf49e999747404951a869e1d72723548b3406d53f7f51318a3b0",
      "3c0587de2e281d6e763b0236dcd4c120b83e7bd496e333a25061374b9392e77e",
      "1c5551758e43d3844a4313c217b4bb9cbaa5295f9050ddb814b3e7e4fa94b291",
  };
  for (const Migration& m : migrations()) {
    auto digest = migration_checksum(m.sql);
    std::string hex;
    for (auto b : digest) hex += fmt::format("{:02x}", b);
    EXPECT_EQ(hex, kPinned[m.version - 1]) << "migration " << m.version;
  }
}

TEST(Migrations, AVersionNineFileKeepsOnlyTheNewestRunningTimer) {
  testing::TempDir dir;
  {
    auto db = Database::open(dir / "tolvane.db", {.create = true});
    ASSERT_TRUE(db.ok());
    // Apply the first nine by hand, as an older release did.
    ASSERT_TRUE(db->exec(
                      "CREATE TABLE migration_history (version INTEGER PRIMARY KEY, description TEXT NOT NULL, "
                      "installed_on TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, success INTEGER NOT NULL, "
                      "checksum BLOB NOT NULL, execution_time INTEGER NOT NULL)")
                    .ok());
    for (const Migration& m : migrations().first(9)) {
      ASSERT_TRUE(db->exec(m.sql).ok());
      auto insert = db->prepare("INSERT INTO migration_history VALUES (?1, ?2, 'then', 1, ?3, 0)");
      ASSERT_TRUE(insert.ok());
      ASSERT_TRUE(insert->bind(1, m.version).ok());
      ASSERT_TRUE(insert->bind(2, std::string(m.description)).ok());
      ASSERT_TRUE(insert->bind(3, migration_checksum(m.sql)).ok());
      ASSERT_TRUE(insert->step().ok());
    }
    ASSERT_TRUE(db->exec("INSERT INTO projects (name, type, path) VALUES ('P', 'code', '/p');"
                         "INSERT INTO tasks (project_id, title, actual_minutes) VALUES (1, 'A', 7);"
                         "INSERT INTO time_log (task_id, started_at) VALUES (1, '2025-01-01T09:00:00.000Z');"
                         "INSERT INTO time_log (task_id, started_at) VALUES (1, '2025-01-01T10:00:00.000Z');")
                    .ok());
  }
  SqlSet sql(dir / "tolvane.db");
  ASSERT_TRUE(sql.load({{"db", "sqlite:tolvane.db"}}).ok());
  auto rows = rows_of(sql.select(select_args("SELECT id, started_at, ended_at, minutes FROM time_log ORDER BY id")));
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ((*rows)[0]["ended_at"], "2025-01-01T09:00:00.000Z");
  EXPECT_EQ((*rows)[0]["minutes"], 0);
  EXPECT_TRUE((*rows)[1]["ended_at"].is_null());
  auto total = rows_of(sql.select(select_args("SELECT actual_minutes FROM tasks")));
  EXPECT_EQ((*total)[0]["actual_minutes"], 7);
}

TEST(Migrations, AHistoryThisBuildCannotTrustIsRefused) {
  struct Case {
    const char* change;
    const char* message;
  } cases[] = {
      {"UPDATE migration_history SET success = 0 WHERE version = 3",
       "Migration 3 was only partly applied; this database cannot be opened."},
      {"INSERT INTO migration_history VALUES (11, 'future', 'now', 1, x'00', 0)",
       "Migration 11 was applied to this database but is unknown to this version of Tolvane."},
      {"UPDATE migration_history SET checksum = x'00' WHERE version = 7",
       "Migration 7 was changed after it was applied to this database."},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    {
      SqlSet sql(dir / "tolvane.db");
      ASSERT_TRUE(sql.load({{"db", "sqlite:tolvane.db"}}).ok());
    }
    {
      auto db = Database::open(dir / "tolvane.db", {});
      ASSERT_TRUE(db.ok());
      ASSERT_TRUE(db->exec(c.change).ok());
    }
    SqlSet sql(dir / "tolvane.db");
    auto r = sql.load({{"db", "sqlite:tolvane.db"}});
    ASSERT_FALSE(r.ok()) << c.change;
    EXPECT_EQ(r.error(), c.message);
    // A failed open is not remembered.
    EXPECT_FALSE(sql.select({{"db", "sqlite:tolvane.db"}, {"query", "SELECT 1"}, {"values", Json::array()}}).ok());
  }
}

}  // namespace
}  // namespace tolvane::platform

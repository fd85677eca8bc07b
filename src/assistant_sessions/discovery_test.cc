/*
 * Tests session discovery and `read_activity` against history folders built in a temporary
 * directory. The `Discover` fixture lays out a project folder and a Codex root and a Claude Code
 * root. Its helpers write session files with chosen modification times. `run()` first saves the
 * files written so far as fuzz seeds, then discovers with a fresh `ProjectMatcher`. The tests
 * cover walk depth, which files are read, the first-line match, sub-agent exclusion, labels,
 * ordering, the file, session and time budgets, unreadable folders, and how `read_activity`
 * selects and reads a session.
 */
#include "assistant_sessions/discovery.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "assistant_sessions/claude_folder.h"
#include "assistant_sessions/history_fixtures.h"
#include "assistant_sessions/read_activity.h"
#include "fuzz/framing.h"
#include "fuzz/seeds.h"
#include "tests/support/temp_dir.h"

namespace tolvane::assistant_sessions {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Each test gets its own temporary directory, so files written by one test never reach another.
class Discover : public ::testing::Test {
 protected:
  // The roots are listed Codex first, then Claude Code, and the expected `sources` vectors follow
  // that order.
  Discover()
      : project((dir / "home/code/app").string()),
        codex(dir / "home/.codex/sessions"),
        claude(dir / "home/.claude/projects"),
        roots{{"codex", codex}, {"claude", claude}} {
    // Only the project folder is created here; the history roots stay absent until a helper writes
    // a session, which the missing-folders test relies on.
    fs::create_directories(project);
  }

  // Seeds are kept before discovery, so each run also records the current fixture files for the
  // fuzz targets.
  Discovery run(const DiscoveryLimits& limits = {}) {
    keep_seeds();
    // The matcher is taken by non-const reference, so each run builds its own rather than sharing
    // one across runs.
    ProjectMatcher matcher(project);
    return discover_sessions(matcher, roots, limits);
  }

  // A Codex session at sessions/2025/06/01/<name>.jsonl, modified at `ms`.
  fs::path codex_session(const std::string& name, std::int64_t ms, const std::string& cwd = "",
                         const std::string& sub = "2025/06/01") {
    // The default `sub` puts the file four levels below the root; "a/b/c/d" puts it five levels
    // down, the deepest the Codex walk reaches. An empty `cwd` means the project itself.
    fs::path path = codex / sub / (name + ".jsonl");
    write_jsonl(path, {codex_meta(cwd.empty() ? project : cwd, name), codex_turn_context(cwd.empty() ? project : cwd),
                       codex_response_message("user", "hello from " + name)});
    // The time is set after writing, because writing the file would otherwise leave the current
    // time as its modification time.
    set_modified_ms(path, ms);
    return path;
  }

  // With the default folder the file is two levels below the root, the deepest the Claude Code
  // walk reaches. Only one line is written, and it carries the "cli" entry point.
  fs::path claude_session(const std::string& name, std::int64_t ms, const std::string& folder = "-home-code-app",
                          const std::string& cwd = "") {
    fs::path path = claude / folder / (name + ".jsonl");
    Json first = claude_record("user", name + "-u1", cwd.empty() ? project : cwd, "hello from " + name);
    first["entrypoint"] = "cli";
    write_jsonl(path, {first});
    set_modified_ms(path, ms);
    return path;
  }

  // The file budget alone: a busy machine may take its time over thousands of files.
  static DiscoveryLimits without_time_limits() {
    // Only the two time budgets are lifted; `session_files` keeps its default of 2000, which the
    // tests that write more than 2000 files depend on.
    DiscoveryLimits limits;
    limits.walk_time = limits.inspect_time = std::chrono::hours(1);
    return limits;
  }

  // Returns candidate ids in discovery order, each written as the provider, a colon, then the file
  // name without its extension.
  static std::vector<std::string> ids(const Discovery& d) {
    std::vector<std::string> out;
    for (const Candidate& c : d.candidates) out.push_back(c.summary.id);
    return out;
  }

  // The session files written so far (a few per folder), as seeds of the history fuzz targets.
  void keep_seeds() const {
    // At most 20 files per root are kept. An error from the iterator ends that root's walk
    // silently, so an absent root adds no seeds.
    for (const HistoryRoot& root : roots) {
      std::error_code ec;
      int kept = 0;
      for (auto it = fs::recursive_directory_iterator(root.folder, ec);
           !ec && it != fs::recursive_directory_iterator() && kept < 20; it.increment(ec)) {
        // Only regular files ending in ".jsonl" become seeds; folders, links and other entries are
        // skipped.
        if (!it->is_regular_file(ec) || it->path().extension() != ".jsonl") continue;
        const std::string bytes = testing::read_file(it->path());
        // The same framed bytes seed both fuzz targets.
        fuzz::keep_seed("history_head", fuzz::frame_history(root.provider, false, project, bytes));
        fuzz::keep_seed("history_window", fuzz::frame_history(root.provider, false, project, bytes));
        ++kept;
      }
    }
  }

  // Members are initialised in declaration order, so `dir` must stay first: `project`, `codex` and
  // `claude` are built from its path, and `roots` from `codex` and `claude`.
  testing::TempDir dir;
  std::string project;
  fs::path codex, claude;
  std::vector<HistoryRoot> roots;
};

// With no history folder on disk, each source reads "not_found" and nothing counts as a warning.
TEST_F(Discover, MissingFoldersAreNotFoundWithoutWarnings) {
  Discovery d = run();
  EXPECT_TRUE(d.candidates.empty());
  EXPECT_TRUE(d.warnings.empty());
  EXPECT_EQ(d.sources, (std::vector<HistorySource>{{"codex", "not_found"}, {"claude", "not_found"}}));
}

// Depth counts the file itself: codex/a/b/c/d/depth5.jsonl is five levels down and is found, while
// depth6 at six is not. For Claude Code, folder/depth2 at two levels is found and
// folder/nested/depth3 is not. Both survivors share the time 1000, so the id breaks the tie:
// "claude:depth2" sorts before "codex:depth5".
TEST_F(Discover, WalksFiveLevelsForCodexAndTwoForClaudeCode) {
  codex_session("depth5", 1000, "", "a/b/c/d");
  codex_session("depth6", 1000, "", "a/b/c/d/e");
  claude_session("depth2", 1000, "folder");
  claude_session("depth3", 1000, "folder/nested");
  Discovery d = run();
  EXPECT_EQ(ids(d), (std::vector<std::string>{"claude:depth2", "codex:depth5"}));
  EXPECT_EQ(d.sources, (std::vector<HistorySource>{{"codex", "available"}, {"claude", "available"}}));
}

// Only "real" is listed. "capital.JSONL" fails the case-sensitive extension check. "plain.json"
// has another extension. A file named just ".jsonl" has an empty extension under std::filesystem
// rules. The file link, the fifo and the linked folder are not read.
TEST_F(Discover, ReadsOnlyRegularJsonlFilesAndNoLinksBelowTheRoot) {
  fs::path real = codex_session("real", 1000);
  fs::copy_file(real, codex / "2025/06/01/capital.JSONL");
  fs::copy_file(real, codex / "2025/06/01/plain.json");
  fs::copy_file(real, codex / "2025/06/01/.jsonl");
  fs::create_symlink(real, codex / "2025/06/01/link.jsonl");
  // A session outside the root, reachable only through a link to its folder.
  codex_session("outside", 1000, "", "../../../elsewhere");
  // From the Codex root (dir/home/.codex/sessions), "../../../" climbs to `dir`, so the session
  // lands at dir/elsewhere, outside the root.
  ASSERT_TRUE(fs::exists(dir / "elsewhere/outside.jsonl"));
  fs::create_directory_symlink(dir / "elsewhere", codex / "2025/linked");
  ::mkfifo((codex / "2025/06/01/fifo.jsonl").c_str(), 0600);
  Discovery d = run();
  EXPECT_EQ(ids(d), std::vector<std::string>{"codex:real"});

  // A root that is itself a link to a folder is followed.
  fs::path moved = dir / "moved-sessions";
  fs::rename(codex, moved);
  // Links below the root are skipped, but the root itself is followed when it is a link to a
  // folder.
  fs::create_directory_symlink(moved, codex);
  EXPECT_EQ(ids(run()), std::vector<std::string>{"codex:real"});
}

TEST_F(Discover, TheFirstLineWithAWorkingFolderDecides) {
  // Codex: the session_meta line is found among the first 24 lines, not on the 25th.
  for (int meta_line : {24, 25}) {
    std::vector<Json> records;
    for (int i = 1; i < meta_line; ++i) records.push_back(codex_response_message("user", "before meta"));
    records.push_back(codex_meta(project));
    write_jsonl(codex / ("line" + std::to_string(meta_line) + ".jsonl"), records);
  }
  // Claude Code: two lines without "cwd", then the project through a symbolic link.
  fs::create_directory_symlink(project, dir / "alias");
  // The summary line has no "cwd" and the snapshot's "cwd" is empty. Both are passed over, so an
  // empty working folder does not decide the match. The third line names the project through the
  // link, and the matcher accepts it.
  write_jsonl(claude / "p/linked.jsonl",
              {Json{{"type", "summary"}, {"summary", "s"}}, Json{{"type", "file-history-snapshot"}, {"cwd", ""}},
               claude_record("user", "u", (dir / "alias").string(), "hi")});
  // A first working folder elsewhere ends the inspection; a later line cannot rescue it.
  write_jsonl(claude / "p/elsewhere.jsonl", {claude_record("user", "u1", (dir / "other").string(), "hi"),
                                             claude_record("user", "u2", project, "hi")});
  // Lines that are not JSON are passed over; non-UTF-8 text ends the inspection.
  testing::write_file(claude / "p/garbage-first.jsonl",
                      "not json\n" + claude_record("user", "u", project, "hi").dump() + "\n");
  // The first line nests 100,000 brackets. The test expects it to be passed over like other lines
  // that give no working folder, so the next line still decides.
  testing::write_file(claude / "p/deep-first.jsonl", std::string(100'000, '[') + std::string(100'000, ']') + "\n" +
                                                         claude_record("user", "u", project, "hi").dump() + "\n");
  // The first line's bytes are not valid UTF-8, so the inspection ends before the matching second
  // line is reached.
  testing::write_file(claude / "p/latin1.jsonl",
                      "\xe9t\xe9\n" + claude_record("user", "u", project, "hi").dump() + "\n");
  Discovery d = run();
  std::vector<std::string> found = ids(d);
  // The files keep their write times, so the ids are sorted to compare them without depending on
  // those times.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"claude:deep-first", "claude:garbage-first", "claude:linked", "codex:line24"}));
}

// Each case writes one session per provider. For Codex the extra members go into the meta payload;
// for Claude Code they go onto the record itself. Both providers drop the same cases: a string
// parent thread id, an object "source" and a true "isSidechain". A null parent and a false
// "isSidechain" still count as main sessions.
TEST_F(Discover, LeavesOutSubAgentsAndSidechains) {
  struct Case {
    std::string name;
    Json extra;  // members merged into the metadata
    bool listed;
  } cases[] = {
      {"main", Json::object(), true},
      {"null-parent", {{"parent_thread_id", nullptr}}, true},
      {"child", {{"parent_thread_id", "0199-parent"}}, false},
      {"object-source", {{"source", {{"subagent", "review"}}}}, false},
      {"sidechain", {{"isSidechain", true}}, false},
      {"not-sidechain", {{"isSidechain", false}}, true},
  };
  for (const Case& c : cases) {
    Json meta = codex_meta(project, c.name);
    meta["payload"].update(c.extra);
    write_jsonl(codex / (c.name + ".jsonl"), {meta});
    Json first = claude_record("user", "u", project, "hi");
    first.update(c.extra);
    write_jsonl(claude / "p" / (c.name + ".jsonl"), {first});
  }
  std::vector<std::string> found = ids(run());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"claude:main", "claude:not-sidechain", "claude:null-parent",
                                             "codex:main", "codex:not-sidechain", "codex:null-parent"}));
}

// The label maps the same way for both providers. "vscode" and "claude-vscode" become "VS Code";
// "cli" or no entry point becomes "Local session". A Codex start time comes from the payload's
// timestamp (…58.000Z), not the line's (…58.123Z). A Claude Code start time comes from the
// record's timestamp.
TEST_F(Discover, LabelsTheSourceAndKeepsTheStartTime) {
  struct Case {
    std::string provider, label;
    std::string expected;
  } cases[] = {
      {"codex", "vscode", "VS Code"},       {"codex", "cli", "Local session"},
      {"codex", "claude-vscode", "VS Code"}, {"claude", "claude-vscode", "VS Code"},
      {"claude", "cli", "Local session"},   {"claude", "", "Local session"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The names s0 to s5 carry each case's index, so a candidate can be matched back to its case
    // whatever order discovery returns.
    const std::string name = "s" + std::to_string(n++);
    if (c.provider == "codex") {
      write_jsonl(codex / (name + ".jsonl"), {codex_meta(project, name, c.label)});
    } else {
      Json first = claude_record("user", "u", project, "hi");
      if (!c.label.empty()) first["entrypoint"] = c.label;
      write_jsonl(claude / "p" / (name + ".jsonl"), {first});
    }
  }
  Discovery d = run();
  ASSERT_EQ(d.candidates.size(), std::size(cases));
  for (const Candidate& c : d.candidates) {
    // For "codex:s3", find(':') gives 5; adding 2 skips ":s", and stoi("3") gives case 3.
    const Case& expected = cases[std::stoi(c.summary.id.substr(c.summary.id.find(':') + 2))];
    EXPECT_EQ(c.summary.source, expected.expected) << c.summary.id;
    EXPECT_EQ(c.summary.provider, expected.provider);
    EXPECT_EQ(c.summary.started_at,
              expected.provider == "codex" ? "2025-06-01T09:59:58.000Z" : "2025-06-01T10:00:00Z");
  }
  // A timestamp that is not a string gives no start time.
  Json odd = codex_meta(project, "odd");
  // A number in place of the payload's timestamp string still lists the session, but with no start
  // time.
  odd["payload"]["timestamp"] = 1717236000;
  write_jsonl(codex / "odd.jsonl", {odd});
  for (const Candidate& c : run().candidates) {
    if (c.summary.id == "codex:odd") {
      EXPECT_EQ(c.summary.started_at, std::nullopt);
    }
  }
}

// The two "tie" sessions share 1'700'000'005'000 ms, so the id orders them: "claude:tie" before
// "codex:tie". The newest keeps its full millisecond value, …9'123.
TEST_F(Discover, OrdersNewestFirstAndTiesById) {
  codex_session("older", 1'700'000'000'000);
  codex_session("tie", 1'700'000'005'000);
  claude_session("tie", 1'700'000'005'000);
  claude_session("newest", 1'700'000'009'123);
  Discovery d = run();
  EXPECT_EQ(ids(d), (std::vector<std::string>{"claude:newest", "claude:tie", "codex:tie", "codex:older"}));
  EXPECT_EQ(d.candidates[0].summary.modified_at_ms, 1'700'000'009'123u);
}

// Exactly 20 matches fit the session budget with no warning. A 21st, newer session pushes out s0,
// the oldest at 1'700'000'000'000, and adds the showing-20 warning.
TEST_F(Discover, KeepsThe20NewestSessions) {
  for (int i = 0; i < 20; ++i) codex_session("s" + std::to_string(i), 1'700'000'000'000 + i * 1000);
  Discovery twenty = run();
  EXPECT_EQ(twenty.candidates.size(), 20u);
  EXPECT_TRUE(twenty.warnings.empty());

  claude_session("newest", 1'800'000'000'000);
  Discovery more = run();
  ASSERT_EQ(more.candidates.size(), 20u);
  EXPECT_EQ(more.candidates.front().summary.id, "claude:newest");
  EXPECT_EQ(more.candidates.back().summary.id, "codex:s1");  // s0 is the one left out
  EXPECT_EQ(more.warnings, std::vector<std::string>{"Showing the 20 most recently modified matching conversations."});
}

TEST_F(Discover, KeepsTheNewestFilesWhenMoreThanTheFileBudgetAreFound) {
  // 30 files for a budget of 5: whatever order the walk meets them in, the 5 newest stay.
  for (int i = 0; i < 30; ++i) {
    // 7919 shares no factor with 30, so i * 7919 % 30 runs over every value 0 to 29 once. That
    // gives 30 distinct times in a shuffled order, spread over four day folders by i % 4.
    codex_session("f" + std::to_string(i), 1'700'000'000'000 + (i * 7919 % 30) * 1000, "",
                  "2025/06/" + std::to_string(i % 4));
  }
  DiscoveryLimits limits;
  limits.session_files = 5;
  Discovery d = run(limits);
  std::vector<std::uint64_t> times;
  for (const Candidate& c : d.candidates) times.push_back(c.summary.modified_at_ms - 1'700'000'000'000);
  // With a budget of 5, only the five newest files are inspected, at offsets 29000 down to 25000
  // ms, and the walk warning appears.
  EXPECT_EQ(times, (std::vector<std::uint64_t>{29000, 28000, 27000, 26000, 25000}));
  EXPECT_EQ(d.warnings,
            std::vector<std::string>{"codex: history search reached its time or file limit; older sessions may be missing."});

  // With 30 files and a budget of 30, the walk is not cut short. All 30 match, so only the
  // 20-session warning remains.
  limits.session_files = 30;  // exactly the budget: no walk warning
  EXPECT_EQ(run(limits).warnings,
            std::vector<std::string>{"Showing the 20 most recently modified matching conversations."});
}

TEST_F(Discover, KeepsTheNewestOfMoreThan2000Files) {
  // Sessions of another project fill the budget; the project's own are the newest.
  for (int i = 0; i < 2000; ++i) {
    // The 2000 other-project files fill four folders of 500 at 2025/05/0 to 2025/05/3. They are
    // older (1.6e12 + i) than the project's three (1.7e12 + i).
    fs::path path = codex / "2025/05" / std::to_string(i / 500) / ("old" + std::to_string(i) + ".jsonl");
    testing::write_file(path, codex_meta("/elsewhere").dump() + "\n");
    set_modified_ms(path, 1'600'000'000'000 + i);
  }
  for (int i = 0; i < 3; ++i) codex_session("mine" + std::to_string(i), 1'700'000'000'000 + i);
  // With 2003 files against a budget of 2000, the walk warning appears, yet the newest, the
  // project's own, are all kept.
  Discovery d = run(without_time_limits());
  EXPECT_EQ(ids(d), (std::vector<std::string>{"codex:mine2", "codex:mine1", "codex:mine0"}));
  EXPECT_EQ(d.warnings,
            std::vector<std::string>{"codex: history search reached its time or file limit; older sessions may be missing."});
}

// Claude Code's own sessions of projects elsewhere: `count` session files in folders of
// their own, all modified after `newer_than`.
void write_other_claude_projects(const fs::path& claude, const std::string& other_cwd, int count,
                                 std::int64_t newer_than) {
  // Spreads the sessions over 40 folders. Times start at `newer_than` + 1000, so every one is
  // newer than `newer_than`.
  for (int i = 0; i < count; ++i) {
    fs::path path = claude / ("-home-u-other-" + std::to_string(i % 40)) / ("other" + std::to_string(i) + ".jsonl");
    testing::write_file(path, claude_record("user", "u", other_cwd, "elsewhere").dump() + "\n");
    set_modified_ms(path, newer_than + 1000 + i);
  }
}

TEST_F(Discover, ReadsTheProjectsOwnClaudeFolderBeforeTheFileBudget) {
  // More than 2,000 newer sessions of other projects; the project's own are older than all of them.
  const fs::path own = claude / claude_folder_name(fs::canonical(project).string());
  write_other_claude_projects(claude, (dir / "other").string(), 2010, 1'700'000'000'000);
  // These three are older than all 2010 other sessions, so the shared budget alone would drop
  // them. They are found because the project's own folder has a budget of its own.
  for (int i = 0; i < 3; ++i) claude_session("mine" + std::to_string(i), 1'600'000'000'000 + i, own.filename().string());
  // A session of the project kept under another name (started through a link) still counts,
  // within the budget of the rest.
  fs::create_directory_symlink(project, dir / "alias");
  // This folder is named after the link path, not the project's own, so it competes in the shared
  // budget. At 1.8e12 it is the newest file, so it survives.
  claude_session("via-alias", 1'800'000'000'000, claude_folder_name((dir / "alias").string()), (dir / "alias").string());

  Discovery d = run(without_time_limits());
  // Only Claude Code warns about its limit; Codex has no folder here and is reported as
  // "not_found".
  EXPECT_EQ(ids(d), (std::vector<std::string>{"claude:via-alias", "claude:mine2", "claude:mine1", "claude:mine0"}));
  EXPECT_EQ(d.warnings,
            std::vector<std::string>{"claude: history search reached its time or file limit; older sessions may be missing."});
  EXPECT_EQ(d.sources, (std::vector<HistorySource>{{"codex", "not_found"}, {"claude", "available"}}));
}

TEST_F(Discover, TheProjectsOwnFolderStillMatchesByWorkingFolder) {
  // "app_1" and "app-1" give Claude Code one folder name; only the project's sessions are its own.
  project = (dir / "home/code/app_1").string();
  fs::create_directories(project);
  const std::string twin = (dir / "home/code/app-1").string();
  fs::create_directories(twin);
  const std::string shared = claude_folder_name(fs::canonical(project).string());
  ASSERT_EQ(shared, claude_folder_name(fs::canonical(twin).string()));
  claude_session("mine", 1'600'000'000'000, shared);
  // This session sits in the shared folder but names the twin as its working folder, so it is left
  // out. Being in the project's own folder does not replace the working-folder match.
  claude_session("twins", 1'600'000'001'000, shared, twin);
  // The twin's 2010 newer sessions fill the shared budget in folders of their own.
  write_other_claude_projects(claude, twin, 2010, 1'700'000'000'000);
  EXPECT_EQ(ids(run(without_time_limits())), std::vector<std::string>{"claude:mine"});

  // A folder past Claude Code's name limit: the first 200 characters and a suffix of Claude Code's.
  project = (dir / ("home/code/" + std::string(220, 'p'))).string();
  fs::create_directories(project);
  std::string long_name = claude_folder_name(fs::canonical(project).string());
  ASSERT_GT(long_name.size(), CLAUDE_FOLDER_NAME_LIMIT);
  // The folder is cut to the first CLAUDE_FOLDER_NAME_LIMIT characters plus a suffix. The 2010
  // newer sessions from above still fill the shared budget, so "long" is found only if this folder
  // counts as the project's own.
  long_name = long_name.substr(0, CLAUDE_FOLDER_NAME_LIMIT) + "-1x2y3z";
  claude_session("long", 1'600'000'000'000, long_name);
  EXPECT_EQ(ids(run(without_time_limits())), std::vector<std::string>{"claude:long"});
}

TEST_F(Discover, ReportsTimeBudgetsWithoutChangingTheState) {
  codex_session("a", 1000);
  claude_session("b", 1000);
  DiscoveryLimits walk;
  // A negative budget is spent from the start. Nothing is inspected and each root warns, yet both
  // sources stay "available".
  walk.walk_time = std::chrono::nanoseconds(-1);
  Discovery stopped = run(walk);
  EXPECT_TRUE(stopped.candidates.empty());
  EXPECT_EQ(stopped.warnings,
            (std::vector<std::string>{"codex: history search reached its time or file limit; older sessions may be missing.",
                                      "claude: history search reached its time or file limit; older sessions may be missing."}));
  EXPECT_EQ(stopped.sources, (std::vector<HistorySource>{{"codex", "available"}, {"claude", "available"}}));

  DiscoveryLimits inspect;
  // With the inspection budget spent at once, each provider gets the inspection warning instead of
  // the walk warning.
  inspect.inspect_time = std::chrono::nanoseconds(-1);
  EXPECT_EQ(run(inspect).warnings, (std::vector<std::string>{"codex: only recently discovered sessions were inspected.",
                                                             "claude: only recently discovered sessions were inspected."}));
}

TEST_F(Discover, AnUnreadableFolderMakesTheHistoryPartial) {
  codex_session("readable", 1000);
  codex_session("hidden", 1000, "", "locked/inner");
  // The "locked" folder has no permissions, so its inner session cannot be reached.
  fs::permissions(codex / "locked", fs::perms::none);
  // Root reads every folder; look as an ordinary user does.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // Each failed check returns its own code, so a forked child can report which one failed through
  // its exit status.
  auto check = [&]() -> int {
    Discovery d = run();
    if (ids(d) != std::vector<std::string>{"codex:readable"}) return 1;
    if (d.warnings != std::vector<std::string>{"Some codex session files could not be accessed."}) return 2;
    if (d.sources != std::vector<HistorySource>{{"codex", "partial"}, {"claude", "not_found"}}) return 3;
    return 0;
  };
  // A process running as root reads the locked folder anyway. Only a non-root process checks
  // directly; as root, the check runs in a child that switches to user 65534.
  if (::geteuid() != 0) {
    EXPECT_EQ(check(), 0);
    return;
  }
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is set before the user, because after giving up root the process could no longer
    // change its group. Exit code 99 marks a failed switch, which the parent turns into a skip.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(check());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot switch to an unprivileged user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Discover, ReadActivitySelectsAndReadsASession) {
  // Both Claude Code sessions are named "same" in different folders, so both get the id
  // "claude:same". The newer folder's file is rewritten with another message.
  claude_session("same", 1'700'000'000'000, "-home-code-app");
  fs::path newer = claude_session("same", 1'700'000'001'000, "-home-code-app-copy");
  write_jsonl(newer, {claude_record("user", "n1", project, "the newer one")});
  // Rewriting changed the file's time, so it is set again to keep this session the newest.
  set_modified_ms(newer, 1'700'000'001'000);
  codex_session("c1", 1'600'000'000'000);

  // With no id given, the newest session is selected and its entries are read. All three sessions
  // are still listed.
  auto latest = read_activity(project, roots, std::nullopt);
  ASSERT_TRUE(latest.ok()) << latest.error();
  ASSERT_EQ(latest->sessions.size(), 3u);
  EXPECT_EQ(latest->sessions[0].id, "claude:same");
  EXPECT_EQ(latest->sessions[1].id, "claude:same");
  EXPECT_EQ(latest->selected_session_id, "claude:same");
  ASSERT_EQ(latest->entries.size(), 1u);
  EXPECT_EQ(latest->entries[0].text, "the newer one");

  auto chosen = read_activity(project, roots, std::string("codex:c1"));
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_EQ(chosen->selected_session_id, "codex:c1");
  ASSERT_EQ(chosen->entries.size(), 1u);
  EXPECT_EQ(chosen->entries[0].text, "hello from c1");

  // An id matching no discovered session gives an error, not an empty read.
  auto gone = read_activity(project, roots, std::string("codex:nope"));
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "This conversation is no longer available in the project's recent local history.");

  // Once the project folder is gone, reading fails with a message naming the original path.
  fs::rename(project, project + "-moved");
  auto moved = read_activity(project, roots, std::nullopt);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "The project folder is unavailable. Move it back to " + project +
                              " before reading assistant history; a project's folder cannot be changed, but a folder "
                              "kept elsewhere can be added as a new project.");
}

TEST_F(Discover, ReadActivityWithNothingMatchingReadsNothing) {
  // The session's working folder is the project's parent. It does not match, so nothing is listed
  // or read, and no warning appears.
  codex_session("elsewhere", 1000, (dir / "home").string());
  auto activity = read_activity(project, roots, std::nullopt);
  ASSERT_TRUE(activity.ok());
  EXPECT_TRUE(activity->sessions.empty());
  EXPECT_TRUE(activity->entries.empty());
  EXPECT_EQ(activity->selected_session_id, std::nullopt);
  EXPECT_TRUE(activity->warnings.empty());
  // The check time is still filled in when nothing matched.
  EXPECT_GT(activity->checked_at_ms, 0u);
}

}  // namespace
}  // namespace tolvane::assistant_sessions

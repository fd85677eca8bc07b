import { describe, expect, it } from "vitest";
import type { GitCommit } from "../bridge/commands/git";
import type { ObservedFile, ProjectSnapshot } from "../bridge/commands/activity";
import type { TaskRecord } from "../data/records";
import { checkpoint_tasks_json, compare_with_checkpoint, file_change_words, parse_checkpoint, rank_next_actions, type SessionCheckpoint } from "./session_state";
import { task_record } from "../tests/support/records";

const commit = (hash: string): GitCommit => ({ hash, short_hash: hash.slice(0, 7), date: "2025-01-01T00:00:00Z", message: `commit ${hash}` });
const commits = (...hashes: string[]) => hashes.map(commit);
const file = (path: string, extra: Partial<ObservedFile> = {}): ObservedFile => ({ path, status: "", modified_at_ms: 1_000, bytes: 10, ...extra });

function snap(extra: Partial<ProjectSnapshot> & { branch?: string | null; commits?: GitCommit[]; is_repo?: boolean } = {}): ProjectSnapshot {
  const { branch = "main", commits: log = commits("c1"), is_repo = true, ...rest } = extra;
  return {
    checked_at_ms: 5_000,
    fingerprint: "f0",
    git: { is_repo, current_branch: branch, last_commit_date: null, last_commit_message: null, uncommitted_changes_count: 0, recent_commits: log, checked_at_ms: 5_000 },
    files: [],
    scanned_files: 3,
    truncated: false,
    warnings: [],
    ...rest,
  };
}

const task = task_record;

const PATH = "/home/me/app";
const base = (snapshot: ProjectSnapshot, tasks: SessionCheckpoint["tasks"] = [], project_path = PATH): SessionCheckpoint => ({ project_path, snapshot, tasks });

describe("compare_with_checkpoint", () => {
  const empty = { changedFiles: [], fileChanges: {}, newCommits: [], historyChanged: false, completed: [], areas: [], otherChanges: false };

  it.each([
    ["a first visit", null, snap({ fingerprint: "f1" }), PATH],
    ["a moved folder", base(snap()), snap({ fingerprint: "f1", files: [file("a.ts", { modified_at_ms: 9_000 })] }), "/home/me/moved"],
    ["a truncated current snapshot", base(snap()), snap({ truncated: true, fingerprint: "f1" }), PATH],
    ["a truncated baseline", base(snap({ truncated: true })), snap({ fingerprint: "f1" }), PATH],
  ])("%s is not comparable and reports nothing", (_name, baseline, current, path) => {
    expect(compare_with_checkpoint(baseline, current, [task(1, { status: "done" })], path)).toEqual({ comparable: false, ...empty });
  });

  it("lists files that are new since the baseline or differ from it, in the current order", () => {
    const before = snap({
      files: [file("same.ts"), file("grown.ts"), file("touched.ts"), file("staged.ts"), file("docs/old.md", { modified_at_ms: null })],
    });
    const now = snap({
      files: [
        file("src/ui/new.tsx", { modified_at_ms: 6_000 }),
        file("same.ts"),
        file("grown.ts", { bytes: 11 }),
        file("touched.ts", { modified_at_ms: 2_000 }),
        file("staged.ts", { status: "M " }),
        file("gone.ts", { status: " D", modified_at_ms: null, bytes: 0 }),
        file("docs/old.md", { modified_at_ms: null }),
      ],
    });
    const diff = compare_with_checkpoint(base(before), now, [], PATH);
    expect(diff.changedFiles.map((f) => f.path)).toEqual(["src/ui/new.tsx", "grown.ts", "touched.ts", "staged.ts", "gone.ts"]);
    expect(diff.areas).toEqual(["src/ui", "project root"]);
    expect(diff.otherChanges).toBe(false);
    expect(diff.fileChanges).toEqual({ "gone.ts": { kind: "deleted" } });
  });

  it.each<[string, ObservedFile[], ObservedFile[], Record<string, string>]>([
    ["a tracked file deleted", [file("a.ts")], [file("a.ts", { status: " D", modified_at_ms: null, bytes: 0 })], { "a.ts": "deleted" }],
    ["a deletion staged", [file("a.ts")], [file("a.ts", { status: "D ", modified_at_ms: null, bytes: 0 })], { "a.ts": "deleted" }],
    [
      "a tracked file moved by hand: Git sees one deleted and one new",
      [file("old/a.ts", { bytes: 77, modified_at_ms: 900 })],
      [file("old/a.ts", { status: " D", modified_at_ms: null, bytes: 0 }), file("new/a.ts", { status: "??", bytes: 77, modified_at_ms: 900 })],
      { "old/a.ts": "moved to new/a.ts", "new/a.ts": "moved from old/a.ts" },
    ],
    [
      "an untracked file renamed: the old path is simply no longer listed",
      [file("notes.md", { status: "??", bytes: 5, modified_at_ms: 900 })],
      [file("notes-2.md", { status: "??", bytes: 5, modified_at_ms: 900 })],
      { "notes-2.md": "moved from notes.md" },
    ],
    ["git mv, whose old path Git does not give", [], [file("b.ts", { status: "R ", modified_at_ms: 1_500 })], { "b.ts": "moved" }],
    [
      "a new file of the same size but another time is no move",
      [file("x.ts", { bytes: 5, modified_at_ms: 900 })],
      [file("x.ts", { status: " D", modified_at_ms: null, bytes: 0 }), file("y.ts", { status: "??", bytes: 5, modified_at_ms: 1_200 })],
      { "x.ts": "deleted" },
    ],
    ["a file that only changed has no words", [file("a.ts")], [file("a.ts", { modified_at_ms: 2_000 })], {}],
  ])("marks %s", (_name, before_files, now_files, words) => {
    const diff = compare_with_checkpoint(base(snap({ files: before_files })), snap({ files: now_files }), [], PATH);
    const marked = Object.fromEntries(diff.changedFiles.flatMap((f) => {
      const said = file_change_words(diff.fileChanges[f.path]);
      return said === null ? [] : [[f.path, said]];
    }));
    expect(marked).toEqual(words);
  });

  // A move keeps the file's time, so a moved file is new by its path alone: as far as the
  // baseline listed every file it would have listed this one under, it counts.
  describe("moves and renames", () => {
    const HOUR = 3_600_000;
    const CHECKED = 1_760_000_000_000;
    const saved = (hours_before: number) => CHECKED - hours_before * HOUR;
    // A svelte-like work tree with four files edited since the baseline, all newer than it.
    const edited = ["src/compiler/phases/1-parse/index.js", "src/internal/client/render.js", "src/index.js", "tests/runtime/test.ts"];
    const at_visit = (files: ObservedFile[], extra: Partial<ProjectSnapshot> = {}) =>
      snap({ checked_at_ms: CHECKED, fingerprint: "visit", files, scanned_files: 2_400, ...extra });
    const now = (files: ObservedFile[]) =>
      snap({
        checked_at_ms: CHECKED + 2 * HOUR,
        fingerprint: "now",
        files: [...edited.map((path, i) => file(path, { status: " M", modified_at_ms: CHECKED + HOUR + i, bytes: 900 })), ...files],
      });
    const changed = (baseline: ProjectSnapshot, current: ProjectSnapshot) =>
      compare_with_checkpoint(base(baseline), current, [], PATH).changedFiles.map((f) => f.path);
    // Files the baseline held unchanged: long-saved ones are not listed at all, one saved
    // three hours before the visit is.
    const draft = file("docs/draft.md", { modified_at_ms: saved(3), bytes: 420 });

    it.each<[string, ProjectSnapshot, ObservedFile[], string[]]>([
      [
        "git mv of a file saved long ago",
        at_visit([]),
        [file("src/compiler/legacy/moved.js", { status: "R ", modified_at_ms: saved(24 * 30), bytes: 3_000 })],
        [...edited, "src/compiler/legacy/moved.js"],
      ],
      [
        "mv in a repository: Git sees the old name deleted and the new one untracked",
        at_visit([]),
        [
          file("src/compiler/legacy/moved.js", { status: "??", modified_at_ms: saved(24 * 30), bytes: 3_000 }),
          file("src/compiler/legacy/old.js", { status: " D", modified_at_ms: null, bytes: 0 }),
        ],
        [...edited, "src/compiler/legacy/moved.js", "src/compiler/legacy/old.js"],
      ],
      ["mv of a recently saved file", at_visit([draft]), [{ ...draft, path: "docs/final.md" }], [...edited, "docs/final.md"]],
      [
        "mv in a folder without Git: the file keeps its time and size",
        at_visit([draft], { git: { ...snap().git, is_repo: false, current_branch: null, recent_commits: [] } }),
        [{ ...draft, path: "notes/draft.md" }],
        [...edited, "notes/draft.md"],
      ],
      [
        "a file saved while the baseline's own check ran, after that check read it",
        at_visit([]),
        [file("src/saved-during-check.js", { modified_at_ms: CHECKED - 20, bytes: 10 })],
        [...edited, "src/saved-during-check.js"],
      ],
      ["a file the baseline listed as it is now", at_visit([draft]), [draft], edited],
    ])("%s", (_name, baseline, more, expected) => {
      expect(changed(baseline, now(more))).toEqual(expected);
    });

    it("does not count what a baseline may have left out: past its hundred listed files, or past a large repository's cap", () => {
      const hundred = Array.from({ length: 100 }, (_, i) => file(`src/f${i}.js`, { modified_at_ms: saved(1) - i * 1_000 }));
      const older_than_the_last_kept = file("src/cut.js", { modified_at_ms: saved(2) });
      const newer_than_the_last_kept = file("src/kept.js", { modified_at_ms: saved(0.01) });
      const renamed = file("src/renamed.js", { status: "R ", modified_at_ms: saved(24 * 30) });
      expect(changed(at_visit(hundred), now([newer_than_the_last_kept, renamed, older_than_the_last_kept]))).toEqual([
        ...edited,
        "src/kept.js",
        "src/renamed.js",
      ]);
      // A hundred changes listed: any further change may have been left out as well.
      const changes = hundred.map((f) => ({ ...f, status: " M" }));
      expect(changed(at_visit(changes), now([renamed]))).toEqual(edited);
      // Past the cap a large repository leaves unchanged paths out; its changes are all in view.
      const capped = at_visit([], { scanned_files: 10_000 });
      expect(changed(capped, now([older_than_the_last_kept, renamed]))).toEqual([...edited, "src/renamed.js"]);
    });
  });

  it("names at most three areas, two folder levels deep", () => {
    const now = snap({
      files: ["src/ui/a/b.tsx", "src/main.rs", "README.md", "docs/x.md", "src/ui/c.tsx"].map((p) => file(p, { modified_at_ms: 9_000 })),
    });
    expect(compare_with_checkpoint(base(snap()), now, [], PATH).areas).toEqual(["src/ui", "src", "project root"]);
  });

  it.each([
    ["the head found at position 2 on the same branch", commits("c1"), "main", commits("c3", "c2", "c1", "c0"), "main", ["c3", "c2"], false],
    ["no new commit", commits("c1", "c0"), "main", commits("c1", "c0"), "main", [], false],
    ["a rebase that dropped the head", commits("c1", "c0"), "main", commits("r2", "r1", "c0"), "main", [], true],
    ["a branch switch", commits("c1"), "main", commits("c3", "c1"), "feature", [], true],
    ["the same head on a renamed branch", commits("c1"), "main", commits("c1"), "trunk", [], false],
    ["more than 20 new commits (the head left the history window)", commits("c0"), "main", commits(...Array.from({ length: 20 }, (_, i) => `n${21 - i}`)), "main", [], true],
    ["a first commit in a repository that had none", [], "main", commits("c1"), "main", [], true],
    ["a detached head on both sides (two null branches)", commits("c1"), null, commits("c2", "c1"), null, ["c2"], false],
  ])("%s", (_name, old_log, old_branch, new_log, new_branch, expected, history_changed) => {
    const diff = compare_with_checkpoint(
      base(snap({ commits: old_log, branch: old_branch, fingerprint: "a" })),
      snap({ commits: new_log, branch: new_branch, fingerprint: "b" }),
      [],
      PATH,
    );
    expect(diff.newCommits.map((c) => c.hash)).toEqual(expected);
    expect(diff.historyChanged).toBe(history_changed);
  });

  it("never reports a history change for a folder that was not a repository", () => {
    const diff = compare_with_checkpoint(base(snap({ is_repo: false, commits: [] })), snap({ commits: commits("c1") }), [], PATH);
    expect(diff.historyChanged).toBe(false);
  });

  it("counts tasks done now that the baseline held open", () => {
    const baseline = base(snap(), [
      { id: 1, title: "a", status: "todo" },
      { id: 2, title: "b", status: "done" },
      { id: 3, title: "c", status: "blocked" },
    ]);
    const now = [task(1, { status: "done" }), task(2, { status: "done" }), task(3, { status: "todo" }), task(4, { status: "done" })];
    expect(compare_with_checkpoint(baseline, snap(), now, PATH).completed.map((t) => t.id)).toEqual([1]);
  });

  it("reports other changes only when the fingerprint moved and nothing listed explains it", () => {
    expect(compare_with_checkpoint(base(snap()), snap({ fingerprint: "f1" }), [], PATH).otherChanges).toBe(true);
    expect(compare_with_checkpoint(base(snap()), snap(), [], PATH).otherChanges).toBe(false);
    const with_commit = snap({ fingerprint: "f1", commits: commits("c2", "c1") });
    expect(compare_with_checkpoint(base(snap()), with_commit, [], PATH).otherChanges).toBe(false);
  });
});

describe("parse_checkpoint", () => {
  const good = JSON.stringify(snap());
  it.each([
    ["no snapshot", null, "[]"],
    ["an empty snapshot text", "", "[]"],
    ["snapshot text that is not JSON", "{not json", "[]"],
    ["a snapshot without its fingerprint", JSON.stringify({ ...snap(), fingerprint: undefined }), "[]"],
    ["a snapshot without Git state", JSON.stringify({ ...snap(), git: null }), "[]"],
    ["a snapshot that is a list", "[1,2]", "[]"],
    ["tasks that are not JSON", good, "[{"],
    ["tasks that are not a list", good, '{"id":1}'],
  ])("reads %s as no checkpoint", (_name, snapshot_json, tasks_json) => {
    expect(parse_checkpoint({ project_path: PATH, snapshot_json, tasks_json })).toBeNull();
  });

  it("reads a complete checkpoint", () => {
    expect(parse_checkpoint({ project_path: PATH, snapshot_json: good, tasks_json: '[{"id":1,"title":"a","status":"todo"}]' })).toEqual({
      project_path: PATH,
      snapshot: snap(),
      tasks: [{ id: 1, title: "a", status: "todo" }],
    });
  });
});

describe("rank_next_actions", () => {
  const ids = (tasks: TaskRecord[], deferred: number[] = []) => rank_next_actions(tasks, deferred).map((t) => t.id);

  it("orders in progress first, then priority, due date, position and id", () => {
    const tasks = [
      task(1, { priority: "low" }),
      task(2, { priority: "high", display_order: 5 }),
      task(3, { priority: "high", display_order: 1 }),
      task(4, { priority: "high", due_date: "2025-06-01", display_order: 9 }),
      task(5, { priority: "low", status: "in_progress" }),
      task(6, { priority: "high", due_date: "2025-05-01", display_order: 9 }),
      task(7, { priority: "medium", display_order: 1 }),
      task(8, { priority: "medium", display_order: 1 }),
    ];
    expect(ids(tasks)).toEqual([5, 6, 4, 3, 2, 7, 8, 1]);
  });

  it.each([
    ["only to do and in progress tasks count", [task(1, { status: "blocked" }), task(2, { status: "done" }), task(3, { status: "abandoned" }), task(4)], [], [4]],
    ["a deferred task is left out", [task(1), task(2)], [1], [2]],
    ["a parent with one blocked child offers neither", [task(1), task(2, { parent_task_id: 1, status: "blocked" })], [], []],
    ["a parent with open children gives way to them", [task(1), task(2, { parent_task_id: 1 }), task(3, { parent_task_id: 2 })], [], [3]],
    ["a parent whose children are done or abandoned is offered", [task(1), task(2, { parent_task_id: 1, status: "done" }), task(3, { parent_task_id: 1, status: "abandoned" })], [], [1]],
    ["a child of a deferred parent is not offered", [task(1), task(2, { parent_task_id: 1 })], [1], []],
    ["a child of a done parent is not offered", [task(1, { status: "done" }), task(2, { parent_task_id: 1 })], [], []],
    ["a child whose parent is not among the tasks is not offered", [task(2, { parent_task_id: 99 })], [], []],
    ["tasks in a cycle are not offered", [task(1, { parent_task_id: 2 }), task(2, { parent_task_id: 1 }), task(3, { parent_task_id: 3 }), task(4)], [], [4]],
  ])("%s", (_name, tasks, deferred, expected) => {
    expect(ids(tasks, deferred)).toEqual(expected);
  });
});

describe("checkpoint_tasks_json", () => {
  const reduced = (tasks: TaskRecord[]) => JSON.stringify(tasks.map(({ id, title, status }) => ({ id, title, status })));
  const text = (tasks: TaskRecord[]) => JSON.parse(checkpoint_tasks_json(tasks).parts.join("")) as string;

  it("is the tasks reduced to id, title and status, encoded as a JSON string, again after edits of the same and of new task objects", () => {
    const tasks = [
      task_record(1, { title: 'Quote " and \\ back\n', status: "todo", description: "left out" }),
      task_record(2, { title: "Ünïcode ✓ \u2028", status: "done" }),
      task_record(3, { title: "Third", status: "blocked" }),
    ];
    expect(text(tasks)).toBe(reduced(tasks));
    expect(text([])).toBe("[]");

    // A rename gives a new object; an object changed in place is made again as well.
    const renamed = [tasks[0], { ...tasks[1], title: "Renamed" }, tasks[2]];
    expect(text(renamed)).toBe(reduced(renamed));
    tasks[2].status = "done";
    tasks[0].title = "Changed in place";
    expect(text(tasks)).toBe(reduced(tasks));
  });
});

import { beforeEach, describe, expect, it } from "vitest";
import { renameSync, rmSync, utimesSync } from "node:fs";
import { join } from "node:path";
import { get_project_snapshot, type ProjectSnapshot } from "../../bridge/commands/activity";
import { insert_project } from "../../data/projects";
import { delete_task, insert_task } from "../../data/tasks";
import type { ProjectRecord } from "../../data/records";
import {
  CHECKPOINT_WRITES,
  compare_with_checkpoint,
  defer_task,
  list_all_deferred_task_ids,
  list_deferred_task_ids,
  load_session_state,
  restore_task,
  save_checkpoint,
  save_handoff_note,
} from "../../review/session_state";
import { git, make_project_folder } from "../support/git_repo";
import { connect_to_core, run, sql } from "./connect";

function snapshot(checked_at_ms: number, extra: Partial<ProjectSnapshot> = {}): ProjectSnapshot {
  return {
    checked_at_ms,
    fingerprint: `f${checked_at_ms}`,
    git: { is_repo: true, current_branch: "main", last_commit_date: null, last_commit_message: null, uncommitted_changes_count: 0, recent_commits: [], checked_at_ms },
    files: [{ path: "src/a.ts", status: " M", modified_at_ms: checked_at_ms - 10, bytes: 5 }],
    scanned_files: 1,
    truncated: false,
    warnings: [],
    ...extra,
  };
}

let project: Pick<ProjectRecord, "id" | "path">;

beforeEach(async () => {
  await connect_to_core();
  const path = "/home/me/code/atlas";
  project = { id: await insert_project({ name: "atlas", type: "code", path, phase: "ideation", one_liner: null }), path };
});

const stored = async () =>
  (await sql<{ checked_at_ms: number; handoff_note: string; snapshot_json: string | null }>(
    "SELECT checked_at_ms, handoff_note, snapshot_json FROM project_session_state WHERE project_id = $1",
    [project.id],
  ))[0];

describe("checkpoints", () => {
  it("a first visit has no checkpoint and an empty note", async () => {
    expect(await load_session_state(project.id)).toEqual({ checkpoint: null, note: "" });
  });

  it("stores the snapshot with the tasks cut down to id, title and status; an older snapshot loses", async () => {
    const task_id = await insert_task({ project_id: project.id, title: "ship", description: "long text" });
    const tasks = [{ id: task_id, title: "ship", status: "todo" as const, description: "long text", priority: "high" }];
    await save_checkpoint(project, snapshot(2_000), tasks);
    await save_checkpoint(project, snapshot(1_000), tasks);
    const state = await load_session_state(project.id);
    expect(state.checkpoint).toEqual({ project_path: project.path, snapshot: snapshot(2_000), tasks: [{ id: task_id, title: "ship", status: "todo" }] });
    await save_checkpoint(project, snapshot(2_000, { fingerprint: "same-time" }), []);
    expect((await load_session_state(project.id)).checkpoint?.snapshot.fingerprint).toBe("same-time");
  });

  it("stores the texts exactly as JSON would write them, quotes, backslashes, line breaks and all, across a rename", async () => {
    const awkward = 'say "hi" \\ then\nbreak \u2028 ✓ </script>';
    const task_id = await insert_task({ project_id: project.id, title: awkward });
    const current = snapshot(5_000, { files: [{ path: `src/${awkward}.ts`, status: "??", modified_at_ms: null, bytes: 0 }] });
    const texts = async () =>
      (await sql<{ snapshot_json: string; tasks_json: string }>("SELECT snapshot_json, tasks_json FROM project_session_state WHERE project_id = $1", [project.id]))[0];
    const tasks = [{ id: task_id, title: awkward, status: "todo" as const }];
    await save_checkpoint(project, current, tasks);
    expect(await texts()).toEqual({ snapshot_json: JSON.stringify(current), tasks_json: JSON.stringify(tasks) });
    const renamed = [{ ...tasks[0], title: `${awkward} again` }];
    await save_checkpoint(project, current, renamed);
    expect(await texts()).toEqual({ snapshot_json: JSON.stringify(current), tasks_json: JSON.stringify(renamed) });
  });

  it("chained saves started newest first keep the newest, and a load waits for them", async () => {
    const saves = [save_checkpoint(project, snapshot(3_000), []), save_checkpoint(project, snapshot(2_000), []), save_checkpoint(project, snapshot(1_000), [])];
    expect(CHECKPOINT_WRITES.has(project.id)).toBe(true);
    const state = await load_session_state(project.id);
    expect(state.checkpoint?.snapshot.checked_at_ms).toBe(3_000);
    await Promise.all(saves);
    expect(CHECKPOINT_WRITES.has(project.id)).toBe(false);
    expect((await stored()).checked_at_ms).toBe(3_000);
  });

  it("never stores a truncated snapshot", async () => {
    await save_checkpoint(project, snapshot(1_000, { truncated: true }), []);
    expect(await stored()).toBeUndefined();
  });

  it.each([
    ["text that is not JSON", "{broken", "[]"],
    ["JSON without the snapshot's fields", '{"checked_at_ms": 1}', "[]"],
    ["a snapshot whose Git state lacks its commits", JSON.stringify({ ...snapshot(1), git: { is_repo: true } }), "[]"],
    ["a task list that is not JSON", JSON.stringify(snapshot(1)), "[{"],
  ])("a stored checkpoint of %s counts as none, keeps the note, and the next snapshot replaces it", async (_name, snapshot_json, tasks_json) => {
    await run(
      "INSERT INTO project_session_state (project_id, project_path, checked_at_ms, snapshot_json, tasks_json, handoff_note) VALUES ($1, $2, $3, $4, $5, $6)",
      [project.id, project.path, 9_999_999_999_999, snapshot_json, tasks_json, "stopped at the parser"],
    );
    expect(await load_session_state(project.id)).toEqual({ checkpoint: null, note: "stopped at the parser" });
    await save_checkpoint(project, snapshot(1_000), []);
    const state = await load_session_state(project.id);
    expect(state.checkpoint?.snapshot).toEqual(snapshot(1_000));
    expect(state.note).toBe("stopped at the parser");
  });

  it("a first note creates the row without a checkpoint; notes and checkpoints leave each other alone", async () => {
    await save_handoff_note(project, "  try the cache next \n");
    expect(await stored()).toEqual({ checked_at_ms: 0, handoff_note: "try the cache next", snapshot_json: null });
    expect(await load_session_state(project.id)).toEqual({ checkpoint: null, note: "try the cache next" });
    await save_checkpoint(project, snapshot(1_000), []);
    await save_handoff_note({ ...project, path: "/elsewhere" }, "second note");
    const state = await load_session_state(project.id);
    expect(state).toMatchObject({ note: "second note", checkpoint: { project_path: project.path, snapshot: { checked_at_ms: 1_000 } } });
  });

  it("passes the database's refusal on", async () => {
    await expect(save_checkpoint({ id: project.id + 1000, path: "/nowhere" }, snapshot(1), [])).rejects.toMatch(/FOREIGN KEY/);
  });
});

// "Since your last visit" across moves, from real snapshots of real folders through a stored
// checkpoint: a move keeps the file's time, so the moved file is new by its path.
describe("moves since the last visit", () => {
  const DAY_S = 24 * 3600;
  const set_age = (folder: string, path: string, seconds: number) => {
    const at = Date.now() / 1000 - seconds;
    utimesSync(join(folder, path), at, at);
  };

  it.each<[string, boolean, (folder: string) => void, string[]]>([
    ["git mv of a file saved long ago", true, (folder) => git(folder, "mv", "src/legacy.js", "src/moved.js"), ["src/moved.js"]],
    [
      "mv of a file saved long ago, in a repository",
      true,
      (folder) => renameSync(join(folder, "src/legacy.js"), join(folder, "src/moved.js")),
      ["src/moved.js", "src/legacy.js"],
    ],
    ["git mv of a file saved an hour ago", true, (folder) => git(folder, "mv", "notes/draft.md", "notes/final.md"), ["notes/final.md"]],
    [
      "mv of a file saved an hour ago, in a folder without Git",
      false,
      (folder) => renameSync(join(folder, "notes/draft.md"), join(folder, "notes/final.md")),
      ["notes/final.md"],
    ],
  ])("%s", async (_name, repository, move, expected) => {
    const folder = make_project_folder(
      { "src/legacy.js": "export const old = 1;\n", "src/index.js": "export {};\n", "notes/draft.md": "# Draft\n" },
      repository ? ["Start"] : [],
    );
    try {
      for (const path of ["src/legacy.js", "src/index.js"]) set_age(folder, path, 30 * DAY_S);
      set_age(folder, "notes/draft.md", 3600);
      const project = { id: await insert_project({ name: "mover", type: "code", path: folder, phase: "ideation", one_liner: null }), path: folder };
      await save_checkpoint(project, await get_project_snapshot(folder), []);
      const baseline = (await load_session_state(project.id)).checkpoint;
      expect(baseline?.snapshot.files.map((file) => file.path)).toEqual(["notes/draft.md"]);

      move(folder);
      const diff = compare_with_checkpoint(baseline, await get_project_snapshot(folder), [], folder);
      expect(diff.comparable).toBe(true);
      expect(diff.changedFiles.map((file) => file.path)).toEqual(expected);
      expect(diff.otherChanges).toBe(false);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe("task deferrals", () => {
  it("deferring twice keeps the first time; bringing back removes it; restoring again is silent", async () => {
    const a = await insert_task({ project_id: project.id, title: "a" });
    await defer_task(a);
    const [{ deferred_at }] = await sql<{ deferred_at: string }>("SELECT deferred_at FROM task_deferrals WHERE task_id = $1", [a]);
    expect(deferred_at).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    await new Promise((later) => setTimeout(later, 5));
    await defer_task(a);
    expect(await sql("SELECT deferred_at FROM task_deferrals WHERE task_id = $1", [a])).toEqual([{ deferred_at }]);
    await restore_task(a);
    await restore_task(a);
    expect(await list_deferred_task_ids(project.id)).toEqual([]);
  });

  it("lists per project and for every project, and a deferral goes with its task", async () => {
    const other = await insert_project({ name: "beacon", type: "code", path: "/home/me/code/beacon", phase: "ideation", one_liner: null });
    const a = await insert_task({ project_id: project.id, title: "a" });
    const b = await insert_task({ project_id: project.id, title: "b" });
    const c = await insert_task({ project_id: other, title: "c" });
    for (const id of [a, b, c]) await defer_task(id);
    expect((await list_deferred_task_ids(project.id)).sort()).toEqual([a, b].sort());
    expect((await list_all_deferred_task_ids()).sort()).toEqual([a, b, c].sort());
    await delete_task(b);
    expect((await list_all_deferred_task_ids()).sort()).toEqual([a, c].sort());
  });
});

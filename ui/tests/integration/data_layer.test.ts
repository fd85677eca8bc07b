import { beforeEach, describe, expect, inject, it } from "vitest";
import { configure_bridge, invoke } from "../../bridge/bridge";
import { open_database, reset_database_for_tests } from "../../data/database";
import {
  count_project_removal,
  delete_project,
  get_project,
  insert_project,
  list_projects,
  set_live_url_if_empty,
  touch_project_opened,
  update_project,
  type NewProject,
} from "../../data/projects";
import { count_tasks_done_since, delete_task, insert_task, list_tasks, reorder_tasks, update_task } from "../../data/tasks";
import { insert_activity, list_activity } from "../../data/activity";
import {
  get_latest_briefing,
  get_latest_weekly_brief,
  insert_briefing,
  insert_weekly_brief,
} from "../../data/briefings";
import { nth_recent_project_id } from "../../app/shortcuts";
import type { TaskRecord } from "../../data/records";
import { connect_to_core, run, sql } from "./connect";

const project = (name: string, extra: Partial<NewProject> = {}): NewProject => ({
  name,
  type: "code",
  path: `/home/me/code/${name}`,
  phase: "ideation",
  one_liner: null,
  ...extra,
});

// With the wrong token every call that reaches the program is refused, so a function
// that still succeeds provably sent nothing.
function cut_off_from_core() {
  configure_bridge({ baseUrl: inject("core").baseUrl, token: "0".repeat(64) });
}
function reconnect() {
  const core = inject("core");
  configure_bridge({ baseUrl: core.baseUrl, token: core.token });
}

beforeEach(async () => {
  await connect_to_core();
});

describe("open_database", () => {
  it("shares one pending load and retries after a failed one", async () => {
    reset_database_for_tests();
    cut_off_from_core();
    const first = open_database();
    expect(open_database()).toBe(first);
    await expect(first).rejects.toMatch(/not allowed to talk to Tolvane/);
    reconnect();
    const db = await open_database();
    expect(await db.select("SELECT 1 AS one")).toEqual([{ one: 1 }]);
  });

  it("loads the database again for a statement when the core no longer has it loaded, as after a restart", async () => {
    const db = await open_database();
    await invoke("plugin:sql|close", { db: "sqlite:tolvane.db" });
    expect(await db.select("SELECT 2 AS two")).toEqual([{ two: 2 }]);
    await invoke("plugin:sql|close", { db: "sqlite:tolvane.db" });
    await expect(db.execute_batch([{ query: "UPDATE projects SET name = name WHERE 0", values: [] }])).resolves.toHaveLength(1);
  });
});

describe("projects", () => {
  it("inserts with defaults and reads back", async () => {
    const id = await insert_project(project("atlas", { one_liner: "maps", repo_url: "git@example.com:me/atlas.git" }));
    expect(id).toBeGreaterThan(0);
    const row = await get_project(id);
    expect(row).toMatchObject({ id, name: "atlas", type: "code", phase: "ideation", one_liner: "maps", repo_url: "git@example.com:me/atlas.git", live_url: null, last_opened_at: null });
    expect(row!.created_at).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    expect(await get_project(id + 1000)).toBeNull();
  });

  it("passes the engine's own constraint message on", async () => {
    await expect(insert_project(project("bad", { type: "spaceship" as NewProject["type"] }))).rejects.toMatch(/CHECK constraint failed/);
  });

  it("lists the most recently opened first, never-opened last by newest id", async () => {
    const a = await insert_project(project("a"));
    const b = await insert_project(project("b"));
    const c = await insert_project(project("c"));
    const d = await insert_project(project("d"));
    await run("UPDATE projects SET last_opened_at = $1 WHERE id = $2", ["2024-01-01 10:00:00", a]);
    // ISO text and SQLite text compare by time, not by spelling.
    await run("UPDATE projects SET last_opened_at = $1 WHERE id = $2", ["2024-01-01T11:00:00.000Z", c]);
    expect((await list_projects()).map((p) => p.id)).toEqual([c, a, d, b]);
    await touch_project_opened(b);
    expect((await list_projects()).map((p) => p.id)).toEqual([b, c, a, d]);
  });

  it("updates only the patch's defined entries; null clears", async () => {
    const id = await insert_project(project("edit", { one_liner: "old" }));
    await update_project(id, { north_star: "ship", one_liner: null, current_focus: undefined });
    expect(await get_project(id)).toMatchObject({ north_star: "ship", one_liner: null, current_focus: null, name: "edit" });
  });

  it.each([
    ["an empty patch", {}],
    ["a patch of undefined values", { name: undefined, phase: undefined }],
  ])("%s sends no statement", async (_name, patch) => {
    const id = await insert_project(project("quiet"));
    await open_database();
    cut_off_from_core();
    await expect(update_project(id, patch)).resolves.toBeUndefined();
  });

  it.each([
    ["projects", "id"],
    ["projects", "created_at"],
    ["projects", "name = 'x', phase"],
    ["projects", "nonexistent"],
    ["tasks", "actual_minutes"],
    ["tasks", "completed_at"],
    ["tasks", "id"],
    ["tasks", "title; DROP TABLE tasks; --"],
  ])("refuses the column %j of %s without sending anything", async (table, column) => {
    const project_id = await insert_project(project("guarded"));
    const task_id = await insert_task({ project_id, title: "t" });
    await open_database();
    cut_off_from_core();
    const patch = { [column]: "x" };
    const call = table === "projects" ? update_project(project_id, patch) : update_task(task_id, patch);
    await expect(call).rejects.toBe(`Cannot update ${table}: "${column}" is not one of its columns.`);
    reconnect();
    expect((await get_project(project_id))!.name).toBe("guarded");
    expect((await list_tasks(project_id))[0].title).toBe("t");
  });

  it("sets the live URL only when none is stored", async () => {
    const empty = await insert_project(project("empty"));
    const spaces = await insert_project(project("spaces"));
    const set = await insert_project(project("set"));
    await update_project(spaces, { live_url: "   " });
    await update_project(set, { live_url: "https://kept.example/" });
    const results = [];
    for (const id of [empty, spaces, set]) results.push(await set_live_url_if_empty(id, "https://new.example/"));
    expect(results).toEqual([true, true, false]);
    expect((await get_project(set))!.live_url).toBe("https://kept.example/");
    expect((await get_project(spaces))!.live_url).toBe("https://new.example/");
  });

  it("counts what removing a project deletes: its tasks at every level and their logged minutes, its reviews and decisions", async () => {
    const id = await insert_project(project("scratch"));
    const other = await insert_project(project("other"));
    expect(await count_project_removal(id)).toEqual({ tasks: 0, minutes: 0, reviews: 0, decisions: 0 });
    const top = await insert_task({ project_id: id, title: "top" });
    const sub = await insert_task({ project_id: id, parent_task_id: top, title: "sub" });
    const elsewhere = await insert_task({ project_id: other, title: "elsewhere" });
    for (const [task, minutes] of [[top, 300], [sub, 150], [elsewhere, 45]]) {
      await run("INSERT INTO time_log (task_id, started_at, ended_at, minutes) VALUES ($1, '2026-01-01T09:00:00Z', '2026-01-01T10:00:00Z', $2)", [task, minutes]);
    }
    // A running entry has counted nothing yet.
    await run("INSERT INTO time_log (task_id, started_at) VALUES ($1, '2026-01-02T09:00:00Z')", [sub]);
    await run("INSERT INTO project_reviews (project_id, generated_at, snapshot_fingerprint, context_signature, snapshot_json, payload) VALUES ($1, '2026-01-01', 'f', 's', '{}', '{}')", [id]);
    expect(await count_project_removal(id)).toEqual({ tasks: 2, minutes: 450, reviews: 1, decisions: 0 });
    expect(await count_project_removal(other)).toEqual({ tasks: 1, minutes: 45, reviews: 0, decisions: 0 });
  });

  it("deletes a project with its tasks and activity", async () => {
    const id = await insert_project(project("gone"));
    await insert_task({ project_id: id, title: "t" });
    await insert_activity(id, "manual", "note");
    await delete_project(id);
    expect(await get_project(id)).toBeNull();
    expect(await sql("SELECT id FROM tasks WHERE project_id = $1", [id])).toEqual([]);
    expect(await sql("SELECT id FROM activity_log WHERE project_id = $1", [id])).toEqual([]);
  });
});

describe("tasks", () => {
  it("inserts with defaults after its siblings", async () => {
    const project_id = await insert_project(project("tasks"));
    const first = await insert_task({ project_id, title: "first" });
    const second = await insert_task({ project_id, title: "second", priority: "high", ai_generated: true, estimated_bucket: "half_day", due_date: "2025-07-01" });
    const rows = await list_tasks(project_id);
    expect(rows.map((t) => [t.id, t.display_order])).toEqual([[first, 0], [second, 1]]);
    expect(rows[0]).toMatchObject({ status: "todo", priority: "medium", ai_generated: 0, parent_task_id: null, description: null, estimated_minutes: null, completed_at: null });
    expect(rows[1]).toMatchObject({ priority: "high", ai_generated: 1, estimated_bucket: "half_day", due_date: "2025-07-01" });
  });

  it("numbers a parent's first sub-task from 0 whatever its siblings use", async () => {
    const project_id = await insert_project(project("tree"));
    const parent = await insert_task({ project_id, title: "parent" });
    await run("UPDATE tasks SET display_order = 7 WHERE id = $1", [parent]);
    const child = await insert_task({ project_id, parent_task_id: parent, title: "child" });
    const next_top = await insert_task({ project_id, title: "top" });
    const orders = Object.fromEntries((await list_tasks(project_id)).map((t) => [t.id, t.display_order]));
    expect(orders[child]).toBe(0);
    expect(orders[next_top]).toBe(8);
  });

  it("applies the completion rule", async () => {
    const project_id = await insert_project(project("done"));
    const id = await insert_task({ project_id, title: "finish" });
    const read = async () => (await list_tasks(project_id)).find((t) => t.id === id) as TaskRecord;

    const before = Date.now();
    await update_task(id, { status: "done" });
    const stamped = (await read()).completed_at!;
    expect(stamped).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(Date.parse(stamped)).toBeGreaterThanOrEqual(before - 1);

    await update_task(id, { title: "renamed" });
    expect(await read()).toMatchObject({ title: "renamed", completed_at: stamped });

    await new Promise((r) => setTimeout(r, 5));
    await update_task(id, { status: "done" });
    expect((await read()).completed_at! > stamped).toBe(true);

    await update_task(id, { status: "blocked" });
    expect(await read()).toMatchObject({ status: "blocked", completed_at: null });
  });

  it("stores due dates from 1970 to 9999 and refuses others before sending anything", async () => {
    const project_id = await insert_project(project("dates"));
    const id = await insert_task({ project_id, title: "dated", due_date: "1970-01-01" });
    await update_task(id, { due_date: "9999-12-31" });
    const refusal = "A due date must be a calendar date from 1970 to 9999.";
    for (const due_date of ["2027-02-30", "0001-01-01", "275760-01-01", "1969-12-31", "2027-3-1"]) {
      await expect(update_task(id, { due_date })).rejects.toBe(refusal);
      await expect(insert_task({ project_id, title: "refused", due_date })).rejects.toBe(refusal);
    }
    expect((await list_tasks(project_id)).map((t) => [t.title, t.due_date])).toEqual([["dated", "9999-12-31"]]);
  });

  it("reorders a sibling group densely from 0", async () => {
    const project_id = await insert_project(project("order"));
    const ids = [];
    for (const title of ["a", "b", "c"]) ids.push(await insert_task({ project_id, title }));
    await reorder_tasks([ids[2], ids[0], ids[1]]);
    expect((await list_tasks(project_id)).map((t) => [t.title, t.display_order])).toEqual([["c", 0], ["a", 1], ["b", 2]]);
    cut_off_from_core();
    await expect(reorder_tasks([])).resolves.toBeUndefined();
  });

  it("deletes a task with its sub-tasks", async () => {
    const project_id = await insert_project(project("prune"));
    const parent = await insert_task({ project_id, title: "parent" });
    await insert_task({ project_id, parent_task_id: parent, title: "child" });
    await delete_task(parent);
    expect(await list_tasks(project_id)).toEqual([]);
  });

  it("counts tasks done strictly after a time, with a stamp only", async () => {
    const project_id = await insert_project(project("count"));
    const stamps = ["2025-01-01T09:00:00.000Z", "2025-01-01T10:00:00.000Z", "2025-01-02 08:00:00"];
    for (const stamp of stamps) {
      const id = await insert_task({ project_id, title: stamp });
      await run("UPDATE tasks SET status = 'done', completed_at = $1 WHERE id = $2", [stamp, id]);
    }
    const unstamped = await insert_task({ project_id, title: "no stamp" });
    await run("UPDATE tasks SET status = 'done' WHERE id = $1", [unstamped]);
    const open = await insert_task({ project_id, title: "open" });
    await run("UPDATE tasks SET completed_at = $1 WHERE id = $2", ["2025-03-01T00:00:00.000Z", open]);
    expect(await count_tasks_done_since("2025-01-01T10:00:00.000Z")).toBe(1);
    expect(await count_tasks_done_since("2025-01-01 08:59:59")).toBe(3);
  });
});

describe("activity", () => {
  it("returns at most 50 by default, newest first, ties by higher id", async () => {
    const project_id = await insert_project(project("busy"));
    for (let i = 0; i < 55; i++) await insert_activity(project_id, "manual", `entry ${i}`);
    await run("UPDATE activity_log SET timestamp = '2020-01-01 00:00:00' WHERE content = 'entry 54'");
    const rows = await list_activity(project_id);
    expect(rows).toHaveLength(50);
    const same_time = rows.filter((r) => r.timestamp === rows[0].timestamp);
    expect(same_time.map((r) => r.id)).toEqual([...same_time.map((r) => r.id)].sort((x, y) => y - x));
    expect(rows.some((r) => r.content === "entry 54")).toBe(false);
    expect((await list_activity(project_id, 3)).map((r) => r.content)).toEqual(["entry 53", "entry 52", "entry 51"]);
  });

  it("refuses an unknown source with the engine's message", async () => {
    const project_id = await insert_project(project("src"));
    await expect(insert_activity(project_id, "robot" as "ai", "x")).rejects.toMatch(/CHECK constraint failed/);
  });
});

describe("briefings", () => {
  it("reads the newest briefing, and a newest row of bad JSON as none", async () => {
    const project_id = await insert_project(project("brief"));
    expect(await get_latest_briefing(project_id)).toBeNull();
    const payload = { summary: "all good", detected_phase: "mvp" };
    const id = await insert_briefing({ projectId: project_id, payload, model: "claude-opus-4-7", scanCommitHash: "abc123" });
    expect(await get_latest_briefing(project_id)).toEqual({
      id,
      project_id,
      generated_at: expect.stringMatching(/^\d{4}-\d{2}-\d{2} /),
      model: "claude-opus-4-7",
      scan_commit_hash: "abc123",
      payload,
    });
    await run("INSERT INTO briefings (project_id, content, model) VALUES ($1, $2, $3)", [project_id, "{not json", "m"]);
    expect(await get_latest_briefing(project_id)).toBeNull();
  });

  it("reads the newest weekly brief, and bad JSON as none", async () => {
    const payload = { headline: "steady week" };
    const id = await insert_weekly_brief({ payload, model: "claude-opus-4-7", projectCount: 4 });
    expect(await get_latest_weekly_brief()).toMatchObject({ id, payload, project_count: 4, model: "claude-opus-4-7" });
    await run("INSERT INTO weekly_briefs (content) VALUES ($1)", [""]);
    expect(await get_latest_weekly_brief()).toBeNull();
  });
});

describe("nth_recent_project_id", () => {
  it("finds the n-th most recently opened project, or null", async () => {
    const ids = [];
    for (const name of ["one", "two", "three"]) ids.push(await insert_project(project(name)));
    await touch_project_opened(ids[1]);
    expect(await nth_recent_project_id(0)).toBe(ids[1]);
    expect(await nth_recent_project_id(1)).toBe(ids[2]);
    expect(await nth_recent_project_id(3)).toBeNull();
    cut_off_from_core();
    expect(await nth_recent_project_id(0)).toBeNull();
  });
});

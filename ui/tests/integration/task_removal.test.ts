import { beforeEach, describe, expect, it } from "vitest";
import { insert_project } from "../../data/projects";
import { insert_task } from "../../data/tasks";
import { remove_task, restore_tasks } from "../../data/task_removal";
import { connect_to_core, run, sql } from "./connect";

beforeEach(async () => {
  await connect_to_core();
  await run("DELETE FROM milestones");
});

const iso = (ms: number) => new Date(ms).toISOString();

async function project(name: string): Promise<number> {
  return insert_project({ name, type: "code", path: `/home/me/code/${name}`, phase: "mvp", one_liner: null });
}

const rows_of = async (project_id: number) => ({
  tasks: await sql("SELECT * FROM tasks WHERE project_id = $1 ORDER BY id", [project_id]),
  time_log: await sql("SELECT l.* FROM time_log AS l JOIN tasks AS t ON t.id = l.task_id WHERE t.project_id = $1 ORDER BY l.id", [project_id]),
  deferrals: await sql("SELECT * FROM task_deferrals ORDER BY task_id"),
  decisions: await sql("SELECT id, task_id FROM project_decisions ORDER BY id"),
});

describe("remove_task and restore_tasks", () => {
  it("put back a tree three levels deep with its time log, deferral and decision link; a timer running elsewhere comes back stopped", async () => {
    const p = await project("atlas");
    const top = await insert_task({ project_id: p, title: "top" });
    const middle = await insert_task({ project_id: p, parent_task_id: top, title: "middle" });
    const leaf = await insert_task({ project_id: p, parent_task_id: middle, title: "leaf" });
    await run("INSERT INTO time_log (task_id, started_at, ended_at, minutes) VALUES ($1, $2, $3, 25)", [middle, iso(Date.now() - 7200000), iso(Date.now() - 5700000)]);
    await run("INSERT INTO task_deferrals (task_id, deferred_at) VALUES ($1, '2026-12-01 08:00:00')", [leaf]);
    await run("INSERT INTO project_reviews (project_id, generated_at, snapshot_fingerprint, context_signature, snapshot_json, payload) VALUES ($1, 'now', 'f', 'c', '{}', '{}')", [p]);
    await run(
      "INSERT INTO project_decisions (project_id, review_id, suggestion_key, status, title, description, priority, rank, evidence_json, decided_at) " +
        "VALUES ($1, (SELECT max(id) FROM project_reviews), 'k', 'rejected', 'top', '', 'low', 1, '[]', 'now')",
      [p],
    );
    await run("UPDATE project_decisions SET task_id = $1", [top]);
    // A timer another tab runs on the leaf, started 20 minutes ago.
    await run("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [leaf, iso(Date.now() - 1200000)]);
    const removed_at = iso(Date.now());
    const removed = await remove_task(top, removed_at);
    const stopped = await rows_of(p);
    expect(stopped.tasks).toEqual([]);
    expect(stopped.decisions).toEqual([{ id: expect.any(Number), task_id: null }]);

    await restore_tasks(removed!);
    const back = await rows_of(p);
    expect(back.tasks.map((t) => [t.id, t.parent_task_id, t.actual_minutes])).toEqual([
      [top, null, 0],
      [middle, top, 25],
      [leaf, middle, 20],
    ]);
    expect(back.time_log.map((l) => [l.task_id, l.minutes, l.ended_at === null])).toEqual([
      [middle, 25, false],
      [leaf, 20, false],
    ]);
    expect(back.time_log[1].ended_at).toBe(removed_at);
    expect(back.deferrals).toEqual([{ task_id: leaf, deferred_at: "2026-12-01 08:00:00" }]);
    expect(back.decisions).toEqual([{ id: expect.any(Number), task_id: top }]);
    await expect(restore_tasks(removed!)).rejects.toBe("“top” is back already.");
  });

  it("leaves out a milestone deleted meanwhile, and says why a task cannot come back without its parent", async () => {
    const p = await project("beacon");
    await run("INSERT INTO milestones (project_id, title) VALUES ($1, 'v1')", [p]);
    const [{ id: milestone }] = await sql<{ id: number }>("SELECT max(id) AS id FROM milestones");
    const parent = await insert_task({ project_id: p, title: "parent" });
    const child = await insert_task({ project_id: p, parent_task_id: parent, title: "child" });
    await run("UPDATE tasks SET milestone_id = $1 WHERE id = $2", [milestone, child]);

    const removed_child = await remove_task(child);
    await run("DELETE FROM milestones WHERE id = $1", [milestone]);
    await restore_tasks(removed_child!);
    expect((await rows_of(p)).tasks.map((t) => [t.id, t.milestone_id])).toEqual([
      [parent, null],
      [child, null],
    ]);

    const again = await remove_task(child);
    await remove_task(parent);
    await expect(restore_tasks(again!)).rejects.toBe("“child” cannot be brought back: the task it was under was deleted.");
    expect(await remove_task(parent)).toBeNull();
  });
});

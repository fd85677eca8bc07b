import { beforeEach, describe, expect, it } from "vitest";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import * as decisions from "../../data/decisions";
import * as projects from "../../data/projects";
import * as session_state from "../../data/session_state";
import * as tasks from "../../data/tasks";
import * as task_removal from "../../data/task_removal";
import * as time_log from "../../data/time_log";
import { connect_to_core, run, sql } from "./connect";

// Every write of the data layer that names its row (an UPDATE, a DELETE, an upsert) meets
// the case where that row, or what it belongs to, was deleted meanwhile (in another tab).
// A write that would store something is refused with its sentence rather than taken as
// saved; a delete, a "bring back" or a stop whose row is gone already resolves, as what it
// asks for holds. The table is checked against the data layer's own source: a new function
// with such a statement must be added here.

const DATA = join(dirname(fileURLToPath(import.meta.url)), "../../data");

/** The exported functions of the data layer whose body holds an UPDATE or a DELETE (the
 * connection's own helpers, in database.ts, build statements for them). */
function writers_by_source(): string[] {
  const names: string[] = [];
  const files = readdirSync(DATA).filter((name) => name.endsWith(".ts") && !name.includes(".test.") && name !== "database.ts");
  for (const file of files) {
    const source = readFileSync(join(DATA, file), "utf8");
    const starts = [...source.matchAll(/^export (?:async )?function (\w+)/gm)];
    starts.forEach((start, index) => {
      const body = source.slice(start.index, starts[index + 1]?.index ?? source.length);
      if (/\bUPDATE\b|\bDELETE FROM\b|build_update\(/.test(body)) names.push(`${file.replace(/\.ts$/, "")}.${start[1]}`);
    });
  }
  return names.sort();
}

interface Fixture {
  project: number;
  task: number;
  child: number;
  other: number;
  entry: number;
  decision: number;
}

async function prepare(): Promise<Fixture> {
  const project = await projects.insert_project({ name: "atlas", type: "code", path: "/home/me/code/atlas", phase: "mvp", one_liner: null });
  const task = await tasks.insert_task({ project_id: project, title: "Write the parser" });
  const child = await tasks.insert_task({ project_id: project, parent_task_id: task, title: "Lexer" });
  const other = await tasks.insert_task({ project_id: project, title: "Ship the docs" });
  const entry = (await time_log.start_time_entry(task)).id;
  await run(
    "INSERT INTO project_reviews (project_id, generated_at, snapshot_fingerprint, context_signature, snapshot_json, payload) VALUES ($1, $2, 'f', 's', '{}', '{}')",
    [project, "2026-12-17T10:00:00.000Z"],
  );
  const [review] = await sql<{ id: number }>("SELECT max(id) AS id FROM project_reviews");
  await decisions.insert_decision_row({
    project_id: project,
    review_id: review.id,
    suggestion_key: "try a theme",
    status: "rejected",
    title: "Try a theme",
    description: "",
    priority: "low",
    rank: 1,
    reason: "",
    evidence_json: "[]",
    decided_at: "2026-12-17T10:00:00.000Z",
  });
  const [decision] = await sql<{ id: number }>("SELECT max(id) AS id FROM project_decisions");
  return { project, task, child, other, entry, decision: decision.id };
}

const delete_task_elsewhere = (f: Fixture) => run("DELETE FROM tasks WHERE id = $1", [f.task]);
const delete_project_elsewhere = (f: Fixture) => run("DELETE FROM projects WHERE id = $1", [f.project]);

type Outcome = { refused: string | RegExp } | { resolves: unknown };

interface Case {
  fn: string;
  what: string;
  /** What another tab did first. */
  meanwhile: (f: Fixture) => Promise<void>;
  write: (f: Fixture) => Promise<unknown>;
  outcome: Outcome;
  /** What must be stored afterwards. */
  then?: (f: Fixture) => Promise<void>;
}

const CASES: Case[] = [
  {
    fn: "tasks.update_task",
    what: "a rename of a task deleted meanwhile",
    meanwhile: delete_task_elsewhere,
    write: (f) => tasks.update_task(f.task, { title: "Renamed" }),
    outcome: { refused: tasks.TASK_GONE },
    then: async () => expect(await sql("SELECT id FROM tasks WHERE title = 'Renamed'")).toEqual([]),
  },
  {
    fn: "tasks.update_task",
    what: "a sub-task whose parent was deleted meanwhile, marked done",
    meanwhile: delete_task_elsewhere,
    write: (f) => tasks.update_task(f.child, { status: "done" }),
    outcome: { refused: tasks.TASK_GONE },
  },
  {
    fn: "tasks.update_task",
    what: "a task of a project deleted meanwhile, given a due date",
    meanwhile: delete_project_elsewhere,
    write: (f) => tasks.update_task(f.other, { due_date: "2027-01-01" }),
    outcome: { refused: tasks.TASK_GONE },
  },
  {
    fn: "tasks.delete_task",
    what: "a delete of a task deleted meanwhile",
    meanwhile: delete_task_elsewhere,
    write: (f) => tasks.delete_task(f.task),
    outcome: { resolves: undefined },
  },
  {
    fn: "tasks.reorder_tasks",
    what: "a reorder with one task deleted meanwhile",
    meanwhile: delete_task_elsewhere,
    write: (f) => tasks.reorder_tasks([f.other, f.task]),
    outcome: { refused: tasks.REORDERED_TASK_GONE },
    then: async (f) =>
      expect(await sql("SELECT display_order FROM tasks WHERE id = $1", [f.other])).toEqual([{ display_order: 0 }]),
  },
  {
    fn: "projects.update_project",
    what: "a new focus for a project deleted meanwhile",
    meanwhile: delete_project_elsewhere,
    write: (f) => projects.update_project(f.project, { current_focus: "Ship" }),
    outcome: { refused: projects.PROJECT_GONE },
  },
  {
    fn: "projects.touch_project_opened",
    what: "a project deleted meanwhile, opened in the editor",
    meanwhile: delete_project_elsewhere,
    write: (f) => projects.touch_project_opened(f.project),
    outcome: { refused: projects.OPENED_PROJECT_GONE },
  },
  {
    fn: "projects.set_live_url_if_empty",
    what: "a live address found for a project deleted meanwhile",
    meanwhile: delete_project_elsewhere,
    write: (f) => projects.set_live_url_if_empty(f.project, "https://atlas.example/"),
    outcome: { resolves: false },
  },
  {
    fn: "projects.delete_project",
    what: "a delete of a project deleted meanwhile",
    meanwhile: delete_project_elsewhere,
    write: (f) => projects.delete_project(f.project),
    outcome: { resolves: undefined },
  },
  {
    fn: "decisions.reconsider_rejection",
    what: "a rejection reconsidered in another tab already",
    meanwhile: (f) => decisions.reconsider_rejection(f.decision),
    write: (f) => decisions.reconsider_rejection(f.decision),
    outcome: { resolves: undefined },
  },
  {
    fn: "decisions.restore_proposal",
    what: "an idea brought back for a project deleted meanwhile",
    meanwhile: delete_project_elsewhere,
    write: (f) => decisions.restore_proposal(f.project, "try a theme"),
    outcome: { resolves: undefined },
  },
  {
    fn: "session_state.write_checkpoint_row",
    what: "a checkpoint of a project deleted meanwhile",
    meanwhile: delete_project_elsewhere,
    write: (f) => session_state.write_checkpoint_row(f.project, "/home/me/code/atlas", 1, "{}", "[]"),
    outcome: { refused: /FOREIGN KEY/ },
  },
  {
    fn: "session_state.write_handoff_note",
    what: "a handoff note for a project deleted meanwhile",
    meanwhile: delete_project_elsewhere,
    write: (f) => session_state.write_handoff_note(f.project, "/home/me/code/atlas", "Next: the lexer"),
    outcome: { refused: /FOREIGN KEY/ },
    then: async () => expect(await sql("SELECT * FROM project_session_state")).toEqual([]),
  },
  {
    fn: "session_state.restore_task",
    what: "a deferred task brought back after it was deleted",
    meanwhile: delete_task_elsewhere,
    write: (f) => session_state.restore_task(f.task),
    outcome: { resolves: undefined },
  },
  {
    fn: "time_log.stop_time_entry",
    what: "a stop of a timer whose task was deleted meanwhile",
    meanwhile: delete_task_elsewhere,
    write: (f) => time_log.stop_time_entry(f.entry),
    outcome: { resolves: null },
  },
  {
    fn: "time_log.discard_time_entry",
    what: "a discard of a timer whose task was deleted meanwhile",
    meanwhile: delete_task_elsewhere,
    write: (f) => time_log.discard_time_entry(f.entry),
    outcome: { resolves: undefined },
  },
  {
    fn: "task_removal.remove_task",
    what: "a delete with undo of a task deleted meanwhile",
    meanwhile: delete_task_elsewhere,
    write: (f) => task_removal.remove_task(f.task),
    outcome: { resolves: null },
  },
  {
    fn: "task_removal.restore_tasks",
    what: "an undo whose decision was deleted meanwhile brings the task back unlinked",
    meanwhile: async (f) => {
      await run("UPDATE project_decisions SET task_id = $1 WHERE id = $2", [f.other, f.decision]);
    },
    write: async (f) => {
      const removed = await task_removal.remove_task(f.other);
      await run("DELETE FROM project_decisions WHERE id = $1", [f.decision]);
      return task_removal.restore_tasks(removed!);
    },
    outcome: { resolves: undefined },
    then: async (f) => expect(await sql("SELECT title FROM tasks WHERE id = $1", [f.other])).toEqual([{ title: "Ship the docs" }]),
  },
];

beforeEach(async () => {
  await connect_to_core();
});

describe("a write whose row was deleted meanwhile", () => {
  it("is in this table for every function of the data layer that updates or deletes", () => {
    expect([...new Set(CASES.map((c) => c.fn))].sort()).toEqual(writers_by_source());
  });

  it.each(CASES.map((c) => [`${c.fn}: ${c.what}`, c] as const))("%s", async (_name, c) => {
    const fixture = await prepare();
    await c.meanwhile(fixture);
    const written = c.write(fixture);
    if ("refused" in c.outcome) {
      const refusal = c.outcome.refused;
      await expect(written).rejects.toSatisfy((reason) =>
        typeof refusal === "string" ? reason === refusal : typeof reason === "string" && refusal.test(reason),
      );
    } else {
      await expect(written).resolves.toEqual(c.outcome.resolves);
    }
    await c.then?.(fixture);
  });

  it("is taken as saved while the row is there, whatever it already held", async () => {
    const f = await prepare();
    await tasks.update_task(f.task, { title: "Write the parser" });
    await projects.update_project(f.project, { name: "atlas" });
    await projects.touch_project_opened(f.project);
    await tasks.reorder_tasks([f.other, f.task]);
    expect(await sql("SELECT id FROM tasks WHERE parent_task_id IS NULL ORDER BY display_order")).toEqual([{ id: f.other }, { id: f.task }]);
  });
});

import { open_database, type BatchStatement, type Connection, type Row, type SqlValue } from "./database";
import type { TaskRecord } from "./records";
import { minutes_between, stop_time_entry } from "./time_log";
import { parse_time } from "../kit/time";
import { error_text } from "../kit/format";
import { end_sentence } from "../kit/words";
import { unanswered_by_host } from "../bridge/bridge";

// Deleting a task takes with it every task under it, their time entries and their
// deferrals (the schema's cascades), and unlinks the decisions that made them. What the
// delete removes is read first, so that it can be put back as it was: the same ids, the
// same places among their siblings, the same time log.

/** Everything one delete removed, as it was stored just before. */
export interface RemovedTasks {
  project_id: number;
  /** The deleted task first, then the tasks under it, each after its parent. */
  tasks: Row[];
  time_entries: Row[];
  deferrals: Row[];
  /** The decisions (by id) that pointed at one of the tasks. */
  decision_links: { id: number; task_id: number }[];
  /** When the delete happened; a running entry among them was stopped then. */
  removed_at: string;
}

// The task and everything under it, parents before children.
const TREE =
  "WITH RECURSIVE tree(id, depth) AS (SELECT id, 0 FROM tasks WHERE id = $1 " +
  "UNION ALL SELECT t.id, tree.depth + 1 FROM tasks AS t JOIN tree ON t.parent_task_id = tree.id) ";

async function read_tree(db: Connection, task_id: number): Promise<Omit<RemovedTasks, "removed_at"> | null> {
  const tasks = await db.select(`${TREE}SELECT tasks.* FROM tasks JOIN tree ON tasks.id = tree.id ORDER BY tree.depth, tasks.id`, [task_id]);
  if (tasks.length === 0) return null;
  const [time_entries, deferrals, decision_links] = await Promise.all([
    db.select(`${TREE}SELECT * FROM time_log WHERE task_id IN (SELECT id FROM tree) ORDER BY id`, [task_id]),
    db.select(`${TREE}SELECT * FROM task_deferrals WHERE task_id IN (SELECT id FROM tree) ORDER BY task_id`, [task_id]),
    db.select<{ id: number; task_id: number }>(
      `${TREE}SELECT id, task_id FROM project_decisions WHERE task_id IN (SELECT id FROM tree) ORDER BY id`,
      [task_id],
    ),
  ]);
  return { project_id: Number(tasks[0].project_id), tasks, time_entries, deferrals, decision_links };
}

/** The ids of the task and of every task under it, from a task list (the page's copy). */
export function task_tree_ids(tasks: readonly Pick<TaskRecord, "id" | "parent_task_id">[], task_id: number): Set<number> {
  const ids = new Set([task_id]);
  let grown = true;
  while (grown) {
    grown = false;
    for (const task of tasks) {
      if (task.parent_task_id !== null && ids.has(task.parent_task_id) && !ids.has(task.id)) {
        ids.add(task.id);
        grown = true;
      }
    }
  }
  return ids;
}

/** Deletes the task with everything under it, after reading what the delete removes. A timer
 * running on one of them is stopped at `removed_at` first, so that what comes back is a
 * stopped entry with its minutes counted. Null when the task was already gone, or went
 * before the delete reached it. */
export async function remove_task(task_id: number, removed_at: string = new Date().toISOString()): Promise<RemovedTasks | null> {
  const db = await open_database();
  let removed = await read_tree(db, task_id);
  if (!removed) return null;
  const running = removed.time_entries.filter((entry) => entry.ended_at === null);
  if (running.length > 0) {
    for (const entry of running) await stop_time_entry(Number(entry.id), removed_at);
    removed = (await read_tree(db, task_id)) ?? removed;
  }
  stop_on_paper(removed, removed_at);
  // Deleted elsewhere after the read: that delete is the one to undo, not this one.
  const deleted = await db.execute("DELETE FROM tasks WHERE id = $1", [task_id]);
  if (deleted.rows_affected === 0) return null;
  return { ...removed, removed_at };
}

/** An entry started elsewhere between the stop and the read is kept as stopped at the delete,
 * its minutes counted to its task, as the stop would have done. */
function stop_on_paper(removed: Omit<RemovedTasks, "removed_at">, removed_at: string): void {
  for (const entry of removed.time_entries) {
    if (entry.ended_at !== null) continue;
    const start = parse_time(String(entry.started_at));
    const end = parse_time(removed_at) ?? Date.now();
    entry.ended_at = new Date(start === null ? end : Math.max(start, end)).toISOString();
    entry.minutes = minutes_between(String(entry.started_at), String(entry.ended_at));
    const task = removed.tasks.find((candidate) => candidate.id === entry.task_id);
    if (task) task.actual_minutes = Number(task.actual_minutes ?? 0) + Number(entry.minutes);
  }
}

const COLUMN_NAME = /^[a-z_][a-z0-9_]*$/;

/** "INSERT INTO table (a, b) VALUES ($1, $2)" for every column of a row as it was read
 * (`SELECT *`): a column the schema gains later comes back too. */
function insert_row(table: string, row: Row, expressions: Record<string, string> = {}): BatchStatement {
  const columns = Object.keys(row).filter((column) => COLUMN_NAME.test(column));
  const values = columns.map((column) => row[column] as SqlValue);
  const places = columns.map((column, index) => (expressions[column] ?? "$#").replace("$#", `$${index + 1}`));
  return { query: `INSERT INTO ${table} (${columns.join(", ")}) VALUES (${places.join(", ")})`, values };
}

/** A restore the core did not answer: nothing of it is known to be written, and the same
 * restore may be tried again once the core answers (one that went through after all is then
 * refused as back already). `text` says so in one sentence. */
export class RestoreUnanswered {
  constructor(readonly text: string) {}
  toString(): string {
    return this.text;
  }
}

/** Puts back what `remove_task` removed, in one transaction: the tasks with their ids and
 * places, their time entries (finished ones: the running one was stopped at the delete),
 * their deferrals, and the decisions' links to them. Each task's logged minutes are as they
 * were stored. Fails with one sentence when it cannot: nothing is then written. When the
 * core did not answer, the failure is a RestoreUnanswered with that sentence. */
export async function restore_tasks(removed: RemovedTasks): Promise<void> {
  const statements: BatchStatement[] = [
    // A milestone deleted meanwhile leaves the task without one, as its delete would have.
    ...removed.tasks.map((task) =>
      insert_row("tasks", task, { milestone_id: "(SELECT id FROM milestones WHERE id = $#)" }),
    ),
    ...removed.time_entries.map((entry) => insert_row("time_log", entry)),
    ...removed.deferrals.map((deferral) => insert_row("task_deferrals", deferral)),
    ...removed.decision_links.map(({ id, task_id }) => ({
      query: "UPDATE project_decisions SET task_id = $1 WHERE id = $2 AND task_id IS NULL",
      values: [task_id, id],
    })),
    // The entries' inserts added their minutes to the tasks; the totals go back to what they were.
    ...removed.tasks.map((task) => ({
      query: "UPDATE tasks SET actual_minutes = $1 WHERE id = $2",
      values: [(task.actual_minutes ?? null) as SqlValue, task.id as SqlValue],
    })),
  ];
  const db = await open_database();
  try {
    await db.execute_batch(statements);
  } catch (reason) {
    const text = await restore_failure(db, removed, reason);
    throw unanswered_by_host(reason) ? new RestoreUnanswered(text) : text;
  }
}

/** Why a restore failed, in one sentence. */
async function restore_failure(db: Connection, removed: RemovedTasks, reason: unknown): Promise<string> {
  const title = String(removed.tasks[0].title ?? "") || "Untitled task";
  const parent_id = removed.tasks[0].parent_task_id;
  try {
    const [project, parent, task] = await Promise.all([
      db.select("SELECT id FROM projects WHERE id = $1", [removed.project_id]),
      parent_id === null ? Promise.resolve([{}]) : db.select("SELECT id FROM tasks WHERE id = $1", [parent_id as SqlValue]),
      db.select("SELECT id FROM tasks WHERE id = $1", [removed.tasks[0].id as SqlValue]),
    ]);
    if (project.length === 0) return `“${title}” cannot be brought back: its project was deleted.`;
    if (parent.length === 0) return `“${title}” cannot be brought back: the task it was under was deleted.`;
    if (task.length > 0) return `“${title}” is back already.`;
  } catch {
    // The reads failed too: the engine's own sentence below says why.
  }
  return end_sentence(`“${title}” could not be brought back: ${error_text(reason)}`);
}

/** The minutes logged on the removed tasks. */
export function removed_minutes(removed: RemovedTasks): number {
  return removed.time_entries.reduce((sum, entry) => sum + (Number(entry.minutes) || 0), 0);
}

import {
  build_update,
  changed_a_row,
  inserted_id,
  open_database,
  patch_entries,
  type BatchStatement,
  type Patch,
  type SqlValue,
} from "./database";
import type { TaskRecord } from "./records";
import type { EstimateBucket, TaskPriority } from "../kit/vocabulary";
import { is_storable_date } from "../kit/dates";

export interface NewTask {
  project_id: number;
  parent_task_id?: number | null;
  title: string;
  description?: string | null;
  priority?: TaskPriority;
  estimated_bucket?: EstimateBucket | null;
  due_date?: string | null;
  ai_generated?: boolean;
}

// The columns a caller may change. actual_minutes is kept by the time-log triggers and
// completed_at by the completion rule below; id and created_at belong to the database.
const TASK_COLUMNS: ReadonlySet<string> = new Set([
  "project_id",
  "parent_task_id",
  "milestone_id",
  "title",
  "description",
  "status",
  "priority",
  "estimated_bucket",
  "estimated_minutes",
  "due_date",
  "display_order",
  "ai_generated",
]);

export type TaskPatch = Partial<
  Record<Exclude<keyof TaskRecord, "id" | "created_at" | "actual_minutes" | "completed_at">, SqlValue>
> &
  Patch;

/** Refuses a due date that is not a calendar date from 1970 to 9999 before anything is sent. */
function check_due_date(due_date: SqlValue | undefined): void {
  if (due_date === null || due_date === undefined) return;
  if (typeof due_date !== "string" || !is_storable_date(due_date)) throw "A due date must be a calendar date from 1970 to 9999.";
}

export async function list_tasks(project_id: number): Promise<TaskRecord[]> {
  const db = await open_database();
  return db.select<TaskRecord>("SELECT * FROM tasks WHERE project_id = $1 ORDER BY display_order ASC, id ASC", [
    project_id,
  ]);
}

/** Adds the task after its siblings (same project and parent). */
export async function insert_task(task: NewTask): Promise<number> {
  check_due_date(task.due_date);
  const db = await open_database();
  const parent = task.parent_task_id ?? null;
  const rows =
    parent === null
      ? await db.select<{ next: number | null }>(
          "SELECT MAX(display_order) + 1 AS next FROM tasks WHERE project_id = $1 AND parent_task_id IS NULL",
          [task.project_id],
        )
      : await db.select<{ next: number | null }>(
          "SELECT MAX(display_order) + 1 AS next FROM tasks WHERE project_id = $1 AND parent_task_id = $2",
          [task.project_id, parent],
        );
  const position = rows[0]?.next ?? 0;
  const result = await db.execute(
    "INSERT INTO tasks (project_id, parent_task_id, title, description, priority, estimated_bucket, due_date, display_order, ai_generated) " +
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
    [
      task.project_id,
      parent,
      task.title,
      task.description ?? null,
      task.priority ?? "medium",
      task.estimated_bucket ?? null,
      task.due_date ?? null,
      position,
      task.ai_generated ? 1 : 0,
    ],
  );
  return inserted_id(result);
}

/** A task of a batch: under an existing task (`parent_task_id`) or under one inserted earlier in
 * the same batch (`parent_index`, its place in the list). */
export interface NewTaskInBatch extends NewTask {
  parent_index?: number;
}

/** Adds the tasks in order, each after its siblings, in one transaction: all of them or none.
 * Returns their new ids in the same order. */
export async function insert_tasks(tasks: readonly NewTaskInBatch[]): Promise<number[]> {
  if (tasks.length === 0) return [];
  for (const task of tasks) check_due_date(task.due_date);
  const statements: BatchStatement[] = tasks.map((task, index) => {
    const parent_index = task.parent_index;
    if (parent_index !== undefined && !(Number.isInteger(parent_index) && parent_index >= 0 && parent_index < index)) {
      throw `Task ${index + 1} of the import names a parent that does not come before it.`;
    }
    const parent = parent_index !== undefined ? { insert_id_of: parent_index } : (task.parent_task_id ?? null);
    return {
      // The position is read in the insert itself, so it follows the rows the batch added before.
      query:
        "INSERT INTO tasks (project_id, parent_task_id, title, description, priority, estimated_bucket, due_date, display_order, ai_generated) " +
        "VALUES ($1, $2, $3, $4, $5, $6, $7, " +
        "(SELECT COALESCE(MAX(display_order) + 1, 0) FROM tasks WHERE project_id = $1 AND parent_task_id IS $2), $8)",
      values: [
        task.project_id,
        parent,
        task.title,
        task.description ?? null,
        task.priority ?? "medium",
        task.estimated_bucket ?? null,
        task.due_date ?? null,
        task.ai_generated ? 1 : 0,
      ],
    };
  });
  const db = await open_database();
  const results = await db.execute_batch(statements);
  return results.map(inserted_id);
}

/** What a write to a task that is no longer stored is refused with. */
export const TASK_GONE = "The task was deleted meanwhile; the change was not saved.";
/** What a reorder is refused with when one of its tasks is no longer stored. */
export const REORDERED_TASK_GONE = "A task of this list was deleted meanwhile; the others were put in their new order.";

/** Changing the status stamps completed_at when it becomes "done" and clears it otherwise.
 * Refused with TASK_GONE when the task is no longer stored. */
export async function update_task(id: number, patch: TaskPatch): Promise<void> {
  const entries = patch_entries("tasks", TASK_COLUMNS, patch);
  check_due_date(patch.due_date);
  if (patch.status !== undefined) {
    entries.push(["completed_at", patch.status === "done" ? new Date().toISOString() : null]);
  }
  const db = await open_database();
  const statement = build_update("tasks", id, entries);
  if (statement) changed_a_row(await db.execute(statement.query, statement.values), TASK_GONE);
}

/** A task already gone is not refused: what the delete asks for holds. */
export async function delete_task(id: number): Promise<void> {
  const db = await open_database();
  await db.execute("DELETE FROM tasks WHERE id = $1", [id]);
}

/** Gives the tasks the positions 0, 1, 2, … in list order, one statement at a time. When one
 * of them is no longer stored, the others still take their places, and then the reorder is
 * refused with REORDERED_TASK_GONE. */
export async function reorder_tasks(ids: number[]): Promise<void> {
  if (ids.length === 0) return;
  const db = await open_database();
  let gone = false;
  for (const [position, id] of ids.entries()) {
    const result = await db.execute("UPDATE tasks SET display_order = $1 WHERE id = $2", [position, id]);
    if (result.rows_affected === 0) gone = true;
  }
  if (gone) throw REORDERED_TASK_GONE;
}

/** Tasks done strictly after the given time that carry a completion stamp. */
export async function count_tasks_done_since(since: string): Promise<number> {
  const db = await open_database();
  const rows = await db.select<{ count: number }>(
    "SELECT COUNT(*) AS count FROM tasks WHERE status = 'done' AND completed_at IS NOT NULL AND datetime(completed_at) > datetime($1)",
    [since],
  );
  return rows[0]?.count ?? 0;
}

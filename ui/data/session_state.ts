import { open_database, type SqlArgument } from "./database";
import type { ProjectSessionStateRecord } from "./records";

// The statements behind visit checkpoints, handoff notes and task deferrals.

// A stored checkpoint counts only when both texts are JSON of the right shape: a snapshot
// with its check time, fingerprint, truncation flag, files and Git state, and a task list.
// The front end applies the same test when it reads a row (see review/session_state.ts).
// A missing field makes json_type NULL, which COALESCE turns into "not complete".
const STORED_CHECKPOINT_COMPLETE = `COALESCE(CASE WHEN project_session_state.snapshot_json IS NOT NULL
      AND json_valid(project_session_state.snapshot_json)
      AND json_valid(project_session_state.tasks_json)
    THEN json_type(project_session_state.tasks_json) = 'array'
      AND json_type(project_session_state.snapshot_json, '$.checked_at_ms') IN ('integer', 'real')
      AND json_type(project_session_state.snapshot_json, '$.fingerprint') = 'text'
      AND json_type(project_session_state.snapshot_json, '$.truncated') IN ('true', 'false')
      AND json_type(project_session_state.snapshot_json, '$.files') = 'array'
      AND json_type(project_session_state.snapshot_json, '$.git') = 'object'
      AND json_type(project_session_state.snapshot_json, '$.git.is_repo') IN ('true', 'false')
      AND json_type(project_session_state.snapshot_json, '$.git.recent_commits') = 'array'
    ELSE 0 END, 0)`;

export async function read_session_state_row(project_id: number): Promise<ProjectSessionStateRecord | null> {
  const db = await open_database();
  const rows = await db.select<ProjectSessionStateRecord>("SELECT * FROM project_session_state WHERE project_id = $1", [
    project_id,
  ]);
  return rows[0] ?? null;
}

/** Stores a checkpoint unless the stored one is newer; a stored checkpoint that is not
 * complete JSON never holds its place. The handoff note stays. */
export async function write_checkpoint_row(
  project_id: number,
  project_path: string,
  checked_at_ms: number,
  snapshot_json: SqlArgument,
  tasks_json: SqlArgument,
): Promise<void> {
  const db = await open_database();
  await db.execute(
    "INSERT INTO project_session_state (project_id, project_path, checked_at_ms, snapshot_json, tasks_json) " +
      "VALUES ($1, $2, $3, $4, $5) " +
      "ON CONFLICT (project_id) DO UPDATE SET project_path = excluded.project_path, checked_at_ms = excluded.checked_at_ms, " +
      "snapshot_json = excluded.snapshot_json, tasks_json = excluded.tasks_json " +
      `WHERE excluded.checked_at_ms >= project_session_state.checked_at_ms OR NOT (${STORED_CHECKPOINT_COMPLETE})`,
    [project_id, project_path, checked_at_ms, snapshot_json, tasks_json],
  );
}

/** Stores the note; a first note creates the row without a checkpoint. */
export async function write_handoff_note(project_id: number, project_path: string, note: string): Promise<void> {
  const db = await open_database();
  await db.execute(
    "INSERT INTO project_session_state (project_id, project_path, handoff_note) VALUES ($1, $2, $3) " +
      "ON CONFLICT (project_id) DO UPDATE SET handoff_note = excluded.handoff_note",
    [project_id, project_path, note],
  );
}

/** Ids of the project's deferred tasks. */
export async function list_deferred_task_ids(project_id: number): Promise<number[]> {
  const db = await open_database();
  const rows = await db.select<{ task_id: number }>(
    "SELECT task_deferrals.task_id AS task_id FROM task_deferrals JOIN tasks ON tasks.id = task_deferrals.task_id WHERE tasks.project_id = $1",
    [project_id],
  );
  return rows.map((row) => row.task_id);
}

/** Ids of every deferred task, of every project. */
export async function list_all_deferred_task_ids(): Promise<number[]> {
  const db = await open_database();
  const rows = await db.select<{ task_id: number }>("SELECT task_id FROM task_deferrals");
  return rows.map((row) => row.task_id);
}

/** Sets a task aside for later; deferring it again keeps the first time. */
export async function defer_task(task_id: number): Promise<void> {
  const db = await open_database();
  await db.execute("INSERT INTO task_deferrals (task_id, deferred_at) VALUES ($1, $2) ON CONFLICT (task_id) DO NOTHING", [
    task_id,
    new Date().toISOString(),
  ]);
}

/** Brings a deferred task back; a task that is not deferred stays as it is. */
export async function restore_task(task_id: number): Promise<void> {
  const db = await open_database();
  await db.execute("DELETE FROM task_deferrals WHERE task_id = $1", [task_id]);
}

import { inserted_id, open_database } from "./database";
import type { TimeLogRecord } from "./records";
import type { EstimateBucket } from "../kit/vocabulary";
import { parse_time } from "../kit/time";

// The time log behind the one running timer. The schema keeps each task's actual_minutes
// and allows one running entry (ended_at null); nothing here writes actual_minutes.

export const BUCKET_MINUTES: Record<EstimateBucket, number> = {
  under_1hr: 30,
  half_day: 180,
  full_day: 420,
  multi_day: 1500,
  multi_week: 6000,
};

/** A project needs this many finished, estimated tasks before its own calibration counts. */
export const CALIBRATION_MIN_SAMPLES = 3;

export interface RunningTimer {
  id: number;
  task_id: number;
  started_at: string;
  task_title: string;
  project_id: number;
  project_name: string;
}

/** Whole minutes from start to end: 0 when either cannot be read or the end is not
 * later, else the rounded difference and at least 1. */
export function minutes_between(start: string, end: string): number {
  const from = parse_time(start);
  const to = parse_time(end);
  if (from === null || to === null || to <= from) return 0;
  return Math.max(1, Math.round((to - from) / 60000));
}

// The running entry is found through the partial unique index over ended_at IS NULL,
// which holds at most one row, instead of a scan of the whole log.
export const RUNNING_TIMER_QUERY =
  "SELECT l.id, l.task_id, l.started_at, t.title AS task_title, p.id AS project_id, p.name AS project_name " +
  "FROM time_log AS l INDEXED BY one_running_timer " +
  "JOIN tasks AS t ON t.id = l.task_id JOIN projects AS p ON p.id = t.project_id " +
  "WHERE l.ended_at IS NULL ORDER BY l.id DESC LIMIT 1";

const NEWEST_RUNNING_ENTRY_QUERY =
  "SELECT * FROM time_log INDEXED BY one_running_timer WHERE ended_at IS NULL ORDER BY id DESC LIMIT 1";

export async function get_running_timer(): Promise<RunningTimer | null> {
  const db = await open_database();
  const rows = await db.select<RunningTimer>(RUNNING_TIMER_QUERY);
  return rows[0] ?? null;
}

/** The entry with this id, running or not; null when there is none. */
export async function get_time_entry(id: number): Promise<TimeLogRecord | null> {
  const db = await open_database();
  const rows = await db.select<TimeLogRecord>("SELECT * FROM time_log WHERE id = $1", [id]);
  return rows[0] ?? null;
}

/** Starts a timer on the task; the schema stops any other running entry at this start,
 * in the same statement, and refuses a task that no longer exists. */
export async function start_time_entry(task_id: number): Promise<RunningTimer> {
  const db = await open_database();
  const started_at = new Date().toISOString();
  const result = await db.execute("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [task_id, started_at]);
  // The entry runs now whatever the read below does: a failed read must not hide it.
  let running: RunningTimer | null = null;
  try {
    running = await get_running_timer();
  } catch {
    running = null;
  }
  return (
    running ?? { id: inserted_id(result), task_id, started_at, task_title: "", project_id: 0, project_name: "" }
  );
}

/** Stops the given running entry, or the newest running one, at the stop time (now when
 * missing). Null when nothing was running or the entry had already been stopped. */
export async function stop_time_entry(id?: number | null, stop_time?: string): Promise<TimeLogRecord | null> {
  const db = await open_database();
  const rows =
    id === null || id === undefined
      ? await db.select<TimeLogRecord>(NEWEST_RUNNING_ENTRY_QUERY)
      : await db.select<TimeLogRecord>("SELECT * FROM time_log WHERE id = $1 AND ended_at IS NULL", [id]);
  const entry = rows[0];
  if (!entry) return null;
  const stop = stop_time === undefined ? Date.now() : parse_time(stop_time);
  if (stop === null) throw "Invalid stop time.";
  const start = parse_time(entry.started_at);
  const ended_at = new Date(start === null ? stop : Math.max(start, stop)).toISOString();
  const minutes = minutes_between(entry.started_at, ended_at);
  const result = await db.execute(
    "UPDATE time_log SET ended_at = $1, minutes = $2 WHERE id = $3 AND ended_at IS NULL",
    [ended_at, minutes, entry.id],
  );
  if (result.rows_affected === 0) return null;
  return { ...entry, ended_at, minutes };
}

/** Deletes the entry only while it still runs; a finished entry is never removed here. */
export async function discard_time_entry(id: number): Promise<void> {
  const db = await open_database();
  await db.execute("DELETE FROM time_log WHERE id = $1 AND ended_at IS NULL", [id]);
}

export const TASK_TIME_ENTRIES_QUERY =
  "SELECT * FROM time_log WHERE task_id = $1 ORDER BY datetime(started_at) DESC, id DESC";

/** The task's entries, newest start first. */
export async function list_time_entries(task_id: number): Promise<TimeLogRecord[]> {
  const db = await open_database();
  return db.select<TimeLogRecord>(TASK_TIME_ENTRIES_QUERY, [task_id]);
}

export const PROJECT_TIME_ENTRIES_QUERY =
  "SELECT l.* FROM tasks AS t JOIN time_log AS l ON l.task_id = t.id " +
  "WHERE t.project_id = $1 AND t.actual_minutes > 0 " +
  "ORDER BY l.task_id, datetime(l.started_at) DESC, l.id DESC";

/** The entries of every task of the project that has logged minutes, in one read,
 * grouped by task (each list newest start first, as list_time_entries orders it). */
export async function list_project_time_entries(project_id: number): Promise<Map<number, TimeLogRecord[]>> {
  const db = await open_database();
  const rows = await db.select<TimeLogRecord>(PROJECT_TIME_ENTRIES_QUERY, [project_id]);
  const by_task = new Map<number, TimeLogRecord[]>();
  for (const row of rows) {
    const list = by_task.get(row.task_id);
    if (list) list.push(row);
    else by_task.set(row.task_id, [row]);
  }
  return by_task;
}

/** Adds a finished entry of the given minutes that ends at `end` (now when missing). */
export async function insert_manual_time_entry(
  task_id: number,
  minutes: number,
  note: string | null,
  end?: Date,
): Promise<TimeLogRecord> {
  if (typeof minutes !== "number" || !Number.isInteger(minutes) || minutes <= 0) throw "Minutes must be positive.";
  const end_ms = end === undefined ? Date.now() : end.getTime();
  const ended_at = storable_time(end_ms);
  if (ended_at === null) throw "The entry's end is not a valid time.";
  const started_at = storable_time(end_ms - minutes * 60000);
  if (started_at === null) throw "The entry's start is not a valid time.";
  const db = await open_database();
  const result = await db.execute(
    "INSERT INTO time_log (task_id, started_at, ended_at, minutes, note) VALUES ($1, $2, $3, $4, $5)",
    [task_id, started_at, ended_at, minutes, note],
  );
  return { id: inserted_id(result), task_id, started_at, ended_at, minutes, note };
}

// ISO text that the one time reader reads back, or null (no time, or a year outside 0-9999).
function storable_time(ms: number): string | null {
  if (!Number.isFinite(ms)) return null;
  const date = new Date(ms);
  if (!Number.isFinite(date.getTime())) return null;
  const text = date.toISOString();
  return parse_time(text) === ms ? text : null;
}

/** Whether the task is still in the database (a deleted task takes its time entries with it). */
export async function task_exists(task_id: number): Promise<boolean> {
  const db = await open_database();
  const rows = await db.select<{ found: number }>("SELECT EXISTS (SELECT 1 FROM tasks WHERE id = $1) AS found", [task_id]);
  return rows[0]?.found === 1;
}

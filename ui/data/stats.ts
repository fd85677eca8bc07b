import { open_database } from "./database";
import type { TaskRecord } from "./records";
import { BUCKET_MINUTES, CALIBRATION_MIN_SAMPLES, get_running_timer } from "./time_log";
import { format_local_date } from "../kit/format";
import { parse_time } from "../kit/time";
import type { EstimateBucket, ProjectPhase, ProjectType, TaskStatus } from "../kit/vocabulary";

// Statistics, calibration and the portfolio: whole tables are read once per call and
// aggregated here; the per-day sums are left to the engine. Nothing is cached.

export interface ProjectStats {
  total_tasks: number;
  open_tasks: number;
  done_tasks: number;
  blocked_tasks: number;
  estimated_minutes_remaining: number;
  actual_minutes_logged: number;
  recent_minutes_per_day: number;
  active_days: number;
}

export interface DailyMinutes {
  day: string;
  minutes: number;
}

export interface BucketCalibration {
  bucket: EstimateBucket;
  sample_size: number;
  median_minutes: number;
  ratio_actual_vs_bucket_midpoint: number;
}

export interface CalibrationSummary {
  scope: "project" | "global";
  sample_size: number;
  per_bucket: BucketCalibration[];
}

export interface ProjectAttention {
  project_id: number;
  project_name: string;
  last_activity_at: string | null;
  /** Days since the last activity in the stalest list; the number of overdue tasks in the overdue list. */
  days_since: number;
}

export interface ActiveProject {
  project_id: number;
  project_name: string;
  why: "timer_running" | "most_recently_opened";
}

export interface PortfolioSummary {
  total_projects: number;
  code_projects: number;
  total_open_tasks: number;
  total_done_tasks: number;
  done_this_week: number;
  total_estimated_minutes_remaining: number;
  total_actual_minutes_logged: number;
  blocked_tasks: number;
  stalest_projects: ProjectAttention[];
  most_overdue: ProjectAttention[];
  active_project: ActiveProject | null;
}

export interface OpenTaskRow extends TaskRecord {
  project_name: string;
  project_phase: ProjectPhase;
  project_path: string;
  project_color: string | null;
}

const DAY_MS = 86400000;
const PACE_DAYS = 14;

/** Neither done nor abandoned. */
export function is_open_status(status: string): boolean {
  return status !== "done" && status !== "abandoned";
}

interface EstimateFields {
  estimated_bucket: string | null;
  estimated_minutes: number | null;
}

/** What is left to do on an open task. The query hands both fields as null for a task
 * with children (they carry the estimate); 0 stays 0 and is not replaced by the bucket. */
export function remaining_estimate(task: EstimateFields): number {
  if (task.estimated_minutes !== null && task.estimated_minutes !== undefined) return task.estimated_minutes;
  if (task.estimated_bucket) return BUCKET_MINUTES[task.estimated_bucket as EstimateBucket] ?? 0;
  return 0;
}

/** Overdue: open, with a due date earlier than today's local date (both as YYYY-MM-DD text). */
export function is_overdue(task: { status: string; due_date: string | null }, today: string): boolean {
  return is_open_status(task.status) && !!task.due_date && task.due_date < today;
}

// A parent's own estimate is left out: its children carry it.
const ESTIMATE_COLUMNS =
  "CASE WHEN EXISTS (SELECT 1 FROM tasks AS c WHERE c.parent_task_id = t.id) THEN NULL ELSE t.estimated_bucket END AS estimated_bucket, " +
  "CASE WHEN EXISTS (SELECT 1 FROM tasks AS c WHERE c.parent_task_id = t.id) THEN NULL ELSE t.estimated_minutes END AS estimated_minutes";

export const PROJECT_TASK_FIGURES_QUERY =
  `SELECT t.status, ${ESTIMATE_COLUMNS}, t.actual_minutes FROM tasks AS t WHERE t.project_id = $1`;

// Finished minutes per local day of their start, from the window start on.
export const DAILY_MINUTES_QUERY =
  "SELECT date(l.started_at, 'localtime') AS day, SUM(l.minutes) AS minutes " +
  "FROM tasks AS t JOIN time_log AS l ON l.task_id = t.id " +
  "WHERE t.project_id = $1 AND l.ended_at IS NOT NULL AND datetime(l.started_at) >= datetime($2) " +
  "GROUP BY day ORDER BY day";

async function minutes_per_day(project_id: number, window_start: Date): Promise<DailyMinutes[]> {
  const db = await open_database();
  const rows = await db.select<{ day: string | null; minutes: number | null }>(DAILY_MINUTES_QUERY, [
    project_id,
    window_start.toISOString(),
  ]);
  return rows.filter((row) => row.day !== null).map((row) => ({ day: row.day!, minutes: row.minutes ?? 0 }));
}

/** The local midnight that begins the last `days` calendar days, today's included. */
function first_midnight(days: number, now: Date): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() - (days - 1));
}

interface TaskFigures extends EstimateFields {
  status: TaskStatus;
  actual_minutes: number | null;
}

/** The statistics of the tasks' figures and of the finished minutes of the days that have any. */
function project_stats(tasks: readonly TaskFigures[], days: readonly DailyMinutes[]): ProjectStats {
  const stats: ProjectStats = {
    total_tasks: tasks.length,
    open_tasks: 0,
    done_tasks: 0,
    blocked_tasks: 0,
    estimated_minutes_remaining: 0,
    actual_minutes_logged: 0,
    recent_minutes_per_day: 0,
    active_days: days.length,
  };
  for (const task of tasks) {
    if (task.status === "done") stats.done_tasks += 1;
    if (is_open_status(task.status)) {
      stats.open_tasks += 1;
      if (task.status === "blocked") stats.blocked_tasks += 1;
      stats.estimated_minutes_remaining += remaining_estimate(task);
    }
    stats.actual_minutes_logged += task.actual_minutes ?? 0;
  }
  if (days.length > 0) {
    const sum = days.reduce((total, day) => total + day.minutes, 0);
    stats.recent_minutes_per_day = Math.round(sum / days.length);
  }
  return stats;
}

/** One entry per local day of the last `count`, oldest first, ending today; 0 for a day
 * without finished time. */
function every_day(days: readonly DailyMinutes[], count: number, now: Date): DailyMinutes[] {
  const sums = new Map(days.map((row) => [row.day, row.minutes]));
  return local_day_keys(count, now).map((day) => ({ day, minutes: sums.get(day) ?? 0 }));
}

export interface ProjectStatistics {
  stats: ProjectStats;
  /** The last 14 local days, as get_daily_minutes gives them. */
  pace: DailyMinutes[];
}

/** The project's statistics and its pace, from one read of the finished minutes per day over
 * the last 14 local days (today and the 13 calendar days before it, from local midnight):
 * the days a user means by "the last 14 days", so the pace and the active days count the
 * same days. */
export async function get_project_statistics(project_id: number): Promise<ProjectStatistics> {
  const db = await open_database();
  const now = new Date();
  const [tasks, days] = await Promise.all([
    db.select<TaskFigures>(PROJECT_TASK_FIGURES_QUERY, [project_id]),
    minutes_per_day(project_id, first_midnight(PACE_DAYS, now)),
  ]);
  return { stats: project_stats(tasks, days), pace: every_day(days, PACE_DAYS, now) };
}

/** The statistics of get_project_statistics alone. */
export async function get_project_stats(project_id: number): Promise<ProjectStats> {
  return (await get_project_statistics(project_id)).stats;
}

/** The local dates of the last `days` calendar days, oldest first, ending with today's.
 * Days are stepped on the calendar, so a daylight-saving change neither repeats nor
 * skips a date. */
export function local_day_keys(days: number, now: Date = new Date()): string[] {
  const keys: string[] = [];
  for (let back = days - 1; back >= 0; back -= 1) {
    // Noon keeps the moment inside its date whatever the day's length.
    keys.push(format_local_date(new Date(now.getFullYear(), now.getMonth(), now.getDate() - back, 12)));
  }
  return keys;
}

/** One entry per local day, oldest first, ending today; days without finished time read 0. */
export async function get_daily_minutes(project_id: number, days = PACE_DAYS): Promise<DailyMinutes[]> {
  const now = new Date();
  const count = Math.max(0, Math.floor(days));
  return every_day(await minutes_per_day(project_id, first_midnight(count, now)), count, now);
}

export interface CalibrationSample {
  estimated_bucket: string | null;
  actual_minutes: number | null;
}

/** Median logged minutes per bucket; buckets with more samples first. */
export function summarize_calibration(rows: CalibrationSample[], scope: CalibrationSummary["scope"]): CalibrationSummary {
  const groups = new Map<EstimateBucket, number[]>();
  for (const row of rows) {
    const bucket = row.estimated_bucket as EstimateBucket | null;
    if (!bucket || !(bucket in BUCKET_MINUTES)) continue;
    const minutes = row.actual_minutes;
    if (typeof minutes !== "number" || !(minutes > 0)) continue;
    const values = groups.get(bucket);
    if (values) values.push(minutes);
    else groups.set(bucket, [minutes]);
  }
  const per_bucket: BucketCalibration[] = [...groups].map(([bucket, values]) => {
    values.sort((a, b) => a - b);
    const middle = Math.floor(values.length / 2);
    const median = values.length % 2 === 1 ? values[middle] : Math.round((values[middle - 1] + values[middle]) / 2);
    return {
      bucket,
      sample_size: values.length,
      median_minutes: median,
      ratio_actual_vs_bucket_midpoint: Math.round((median / BUCKET_MINUTES[bucket]) * 100) / 100,
    };
  });
  // Array sort is stable: equal sizes keep their first-appearance order.
  per_bucket.sort((a, b) => b.sample_size - a.sample_size);
  return { scope, sample_size: per_bucket.reduce((sum, entry) => sum + entry.sample_size, 0), per_bucket };
}

const CALIBRATION_WHERE =
  "status = 'done' AND estimated_bucket IS NOT NULL AND actual_minutes IS NOT NULL AND actual_minutes > 0";
export const PROJECT_CALIBRATION_QUERY = `SELECT estimated_bucket, actual_minutes FROM tasks WHERE project_id = $1 AND ${CALIBRATION_WHERE} ORDER BY id`;
export const GLOBAL_CALIBRATION_QUERY = `SELECT estimated_bucket, actual_minutes FROM tasks WHERE ${CALIBRATION_WHERE} ORDER BY id`;

/** The project's own calibration once it has enough samples, else the global one. */
export async function get_calibration(project_id: number): Promise<CalibrationSummary> {
  const db = await open_database();
  const rows = await db.select<CalibrationSample>(PROJECT_CALIBRATION_QUERY, [project_id]);
  if (rows.length >= CALIBRATION_MIN_SAMPLES) return summarize_calibration(rows, "project");
  return get_global_calibration();
}

export async function get_global_calibration(): Promise<CalibrationSummary> {
  const db = await open_database();
  return summarize_calibration(await db.select<CalibrationSample>(GLOBAL_CALIBRATION_QUERY), "global");
}

// Each project with its last activity: the greatest text of last_opened_at, its newest
// activity entry and created_at (all SQLite UTC texts; missing values as empty text).
export const PORTFOLIO_PROJECTS_QUERY =
  "SELECT p.id, p.name, p.type, " +
  "NULLIF(max(COALESCE(p.last_opened_at, ''), COALESCE(a.latest, ''), COALESCE(p.created_at, '')), '') AS last_activity_at " +
  "FROM projects AS p LEFT JOIN (SELECT project_id, max(timestamp) AS latest FROM activity_log GROUP BY project_id) AS a " +
  "ON a.project_id = p.id ORDER BY datetime(p.last_opened_at) DESC, p.id DESC";

export const PORTFOLIO_TASKS_QUERY =
  `SELECT t.project_id, t.status, ${ESTIMATE_COLUMNS}, t.actual_minutes, t.due_date FROM tasks AS t ORDER BY t.id`;

// Both sides go through datetime(): stored ISO text ("…T…Z") sorts after SQLite's own
// "… …" text, so comparing the raw texts would count a whole extra day.
export const DONE_THIS_WEEK_QUERY =
  "SELECT COUNT(*) AS count FROM tasks WHERE status = 'done' AND completed_at IS NOT NULL " +
  "AND datetime(completed_at) >= datetime('now', '-7 days')";

interface PortfolioProject {
  id: number;
  name: string;
  type: ProjectType;
  last_activity_at: string | null;
}

interface PortfolioTask extends EstimateFields {
  project_id: number;
  status: TaskStatus;
  actual_minutes: number | null;
  due_date: string | null;
}

export async function get_portfolio_summary(): Promise<PortfolioSummary> {
  const db = await open_database();
  const [projects, tasks, done_rows, running] = await Promise.all([
    db.select<PortfolioProject>(PORTFOLIO_PROJECTS_QUERY),
    db.select<PortfolioTask>(PORTFOLIO_TASKS_QUERY),
    db.select<{ count: number }>(DONE_THIS_WEEK_QUERY),
    get_running_timer(),
  ]);
  const now = Date.now();
  const today = format_local_date(new Date(now));

  let total_open_tasks = 0;
  let total_done_tasks = 0;
  let blocked_tasks = 0;
  let total_estimated_minutes_remaining = 0;
  let total_actual_minutes_logged = 0;
  // Insertion order is the order in which the task-id walk first reaches each project's overdue task.
  const overdue_by_project = new Map<number, number>();
  for (const task of tasks) {
    if (task.status === "done") total_done_tasks += 1;
    if (is_open_status(task.status)) {
      total_open_tasks += 1;
      if (task.status === "blocked") blocked_tasks += 1;
      total_estimated_minutes_remaining += remaining_estimate(task);
    }
    total_actual_minutes_logged += task.actual_minutes ?? 0;
    if (is_overdue(task, today)) overdue_by_project.set(task.project_id, (overdue_by_project.get(task.project_id) ?? 0) + 1);
  }

  const by_id = new Map(projects.map((project) => [project.id, project]));
  const stalest_projects: ProjectAttention[] = [];
  for (const project of projects) {
    const at = parse_time(project.last_activity_at);
    if (at === null) continue;
    stalest_projects.push({
      project_id: project.id,
      project_name: project.name,
      last_activity_at: project.last_activity_at,
      days_since: Math.floor((now - at) / DAY_MS),
    });
  }
  stalest_projects.sort((a, b) => b.days_since - a.days_since);

  const most_overdue: ProjectAttention[] = [...overdue_by_project].map(([project_id, count]) => {
    const project = by_id.get(project_id);
    return {
      project_id,
      project_name: project ? project.name : `Project #${project_id}`,
      last_activity_at: project?.last_activity_at ?? null,
      days_since: count,
    };
  });
  most_overdue.sort((a, b) => b.days_since - a.days_since);

  let active_project: ActiveProject | null = null;
  if (running) {
    active_project = { project_id: running.project_id, project_name: running.project_name, why: "timer_running" };
  } else if (projects.length > 0) {
    active_project = { project_id: projects[0].id, project_name: projects[0].name, why: "most_recently_opened" };
  }

  return {
    total_projects: projects.length,
    code_projects: projects.filter((project) => project.type === "code").length,
    total_open_tasks,
    total_done_tasks,
    done_this_week: done_rows[0]?.count ?? 0,
    total_estimated_minutes_remaining,
    total_actual_minutes_logged,
    blocked_tasks,
    stalest_projects: stalest_projects.slice(0, 3),
    most_overdue: most_overdue.slice(0, 3),
    active_project,
  };
}

// Priority high, medium, low, anything else; then the due date as the engine reads it
// (none or unreadable first); then display order; the newer task first.
export const OPEN_TASKS_QUERY =
  "SELECT t.*, p.name AS project_name, p.phase AS project_phase, p.path AS project_path, p.color AS project_color " +
  "FROM tasks AS t JOIN projects AS p ON p.id = t.project_id " +
  "WHERE t.status NOT IN ('done', 'abandoned') " +
  "ORDER BY CASE t.priority WHEN 'high' THEN 0 WHEN 'medium' THEN 1 WHEN 'low' THEN 2 ELSE 3 END, " +
  "datetime(t.due_date) ASC, t.display_order ASC, t.id DESC";

/** Every open task of every project, with its project's name, phase, path and colour. */
export async function list_open_tasks(): Promise<OpenTaskRow[]> {
  const db = await open_database();
  return db.select<OpenTaskRow>(OPEN_TASKS_QUERY);
}

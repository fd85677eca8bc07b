import type { OpenTaskRow } from "../../data/stats";
import { BUCKET_MINUTES } from "../../data/time_log";
import { format_local_date } from "../../kit/format";
import { is_storable_date } from "../../kit/dates";
import type { EstimateBucket } from "../../kit/vocabulary";

// Sorting, grouping and the labels of the all-tasks page, as plain functions.

export const TASK_SORTS = ["priority", "due", "project", "estimate"] as const;
export type TaskSort = (typeof TASK_SORTS)[number];

export const BUCKET_RANK: Record<EstimateBucket, number> = {
  under_1hr: 1,
  half_day: 2,
  full_day: 3,
  multi_day: 4,
  multi_week: 5,
};

const PRIORITY_RANK: Record<string, number> = { high: 0, medium: 1, low: 2 };
const NO_DUE_DATE = "9999-99-99";

/** The stored colour of the row's project, else one made from its id. */
export function project_color(row: Pick<OpenTaskRow, "project_color" | "project_id">): string {
  if (row.project_color) return row.project_color;
  return `hsl(${Math.round((row.project_id * 137.508) % 360)}, 55%, 55%)`;
}

/** Whole days from date a to date b (YYYY-MM-DD texts, read as midnights UTC). */
export function day_difference(a: string, b: string): number {
  return Math.round((Date.parse(`${b}T00:00:00Z`) - Date.parse(`${a}T00:00:00Z`)) / 86400000);
}

export type DueTone = "overdue" | "soon" | "later";

/** A short relative label for a due date, against today's local date. */
export function due_label(due: string | null | undefined, now: Date = new Date()): { text: string; tone: DueTone } | null {
  if (!due) return null;
  // A date no day count fits (year 0001, an older file's text) is shown as it is stored.
  if (!is_storable_date(due)) return { text: due, tone: "later" };
  const today = format_local_date(now);
  if (due < today) {
    const n = day_difference(due, today);
    return { text: n === 1 ? "1d ago" : `${n}d ago`, tone: "overdue" };
  }
  if (due === today) return { text: "today", tone: "soon" };
  const n = day_difference(today, due);
  if (n === 1) return { text: "tmr", tone: "soon" };
  if (n <= 7) return { text: `in ${n}d`, tone: "later" };
  if (n <= 30) return { text: `in ${Math.round(n / 7)}w`, tone: "later" };
  return { text: due, tone: "later" };
}

/** The estimate in minutes used by the "estimate" sort: own minutes, else the bucket's. */
export function estimate_minutes(row: Pick<OpenTaskRow, "estimated_minutes" | "estimated_bucket">): number {
  if (row.estimated_minutes !== null && row.estimated_minutes !== undefined) return row.estimated_minutes;
  if (row.estimated_bucket && row.estimated_bucket in BUCKET_MINUTES) return BUCKET_MINUTES[row.estimated_bucket];
  return Number.POSITIVE_INFINITY;
}

const text_order = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// One collator for every name comparison of the page.
const PROJECT_NAME_COLLATOR = new Intl.Collator();

/** What each sort compares, worked out once per loaded list. */
export interface SortKeys {
  rows: readonly OpenTaskRow[];
  priority: Int8Array;
  /** The due dates as ranks of their texts (a missing date counts as "9999-99-99"). */
  due: Int32Array;
  project: Int32Array;
  order: Float64Array;
  estimate: Float64Array;
}

export function sort_keys(rows: readonly OpenTaskRow[]): SortKeys {
  const names = [...new Set(rows.map((row) => row.project_name))].sort(PROJECT_NAME_COLLATOR.compare);
  // Names the collator calls equal share a rank.
  const name_rank = new Map<string, number>();
  let rank = 0;
  names.forEach((name, i) => {
    if (i > 0 && PROJECT_NAME_COLLATOR.compare(names[i - 1], name) !== 0) rank += 1;
    name_rank.set(name, rank);
  });
  const dues = [...new Set(rows.map((row) => row.due_date || NO_DUE_DATE))].sort(text_order);
  const due_rank = new Map(dues.map((due, i) => [due, i]));
  const n = rows.length;
  const keys: SortKeys = {
    rows,
    priority: new Int8Array(n),
    due: new Int32Array(n),
    project: new Int32Array(n),
    order: new Float64Array(n),
    estimate: new Float64Array(n),
  };
  rows.forEach((row, i) => {
    keys.priority[i] = PRIORITY_RANK[row.priority] ?? 3;
    keys.due[i] = due_rank.get(row.due_date || NO_DUE_DATE) ?? 0;
    keys.project[i] = name_rank.get(row.project_name) ?? 0;
    keys.order[i] = row.display_order;
    keys.estimate[i] = estimate_minutes(row);
  });
  return keys;
}

/** The rows in the chosen order; equal keys keep the order the query returned. */
export function sort_open_tasks(keys: SortKeys, sort: TaskSort): OpenTaskRow[] {
  const index = Array.from(keys.rows, (_row, i) => i);
  const compare: Record<TaskSort, (a: number, b: number) => number> = {
    priority: (a, b) => keys.priority[a] - keys.priority[b] || keys.due[a] - keys.due[b],
    due: (a, b) => keys.due[a] - keys.due[b],
    project: (a, b) => keys.project[a] - keys.project[b] || keys.order[a] - keys.order[b],
    // Infinity − Infinity is NaN: two tasks without an estimate are equal.
    estimate: (a, b) => (keys.estimate[a] === keys.estimate[b] ? 0 : keys.estimate[a] < keys.estimate[b] ? -1 : 1),
  };
  const by = compare[sort];
  index.sort((a, b) => by(a, b) || a - b);
  return index.map((i) => keys.rows[i]);
}

/** `compute` for each sort, called at most once per sort. */
export function remember_per_sort<T>(compute: (sort: TaskSort) => T): (sort: TaskSort) => T {
  const done = new Map<TaskSort, T>();
  return (sort) => {
    if (!done.has(sort)) done.set(sort, compute(sort));
    return done.get(sort) as T;
  };
}

export interface ProjectGroup {
  project_id: number;
  name: string;
  phase: string;
  color: string;
  rows: OpenTaskRow[];
}

/** One group per project id, in the order the projects first occur. */
export function group_by_project(rows: readonly OpenTaskRow[]): ProjectGroup[] {
  const groups = new Map<number, ProjectGroup>();
  for (const row of rows) {
    let group = groups.get(row.project_id);
    if (!group) {
      group = { project_id: row.project_id, name: row.project_name, phase: row.project_phase, color: project_color(row), rows: [] };
      groups.set(row.project_id, group);
    }
    group.rows.push(row);
  }
  return [...groups.values()];
}

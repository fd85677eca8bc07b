import type { TaskRecord } from "../../../data/records";
import type { TaskPriority, TaskStatus } from "../../../kit/vocabulary";

// The task list's structure, filters and drag reordering as plain functions.

export interface TaskTree {
  /** Tasks without a parent, by display order, then id. */
  top_level: TaskRecord[];
  /** Sub-tasks by their parent's id, each list by display order, then id. */
  children_by_parent: Map<number, TaskRecord[]>;
}

const by_position = (a: TaskRecord, b: TaskRecord) => a.display_order - b.display_order || a.id - b.id;

export function build_task_tree(tasks: readonly TaskRecord[]): TaskTree {
  const top_level: TaskRecord[] = [];
  const children_by_parent = new Map<number, TaskRecord[]>();
  for (const task of tasks) {
    if (task.parent_task_id === null) {
      top_level.push(task);
      continue;
    }
    const siblings = children_by_parent.get(task.parent_task_id);
    if (siblings) siblings.push(task);
    else children_by_parent.set(task.parent_task_id, [task]);
  }
  top_level.sort(by_position);
  for (const siblings of children_by_parent.values()) siblings.sort(by_position);
  return { top_level, children_by_parent };
}

export interface TaskFilters {
  hide_done: boolean;
  statuses: ReadonlySet<TaskStatus>;
  priorities: ReadonlySet<TaskPriority>;
}

/** A top-level task is shown unless done tasks are hidden and it is done or abandoned,
 * or its status or priority is filtered out. */
export function is_task_visible(task: TaskRecord, filters: TaskFilters): boolean {
  if (filters.hide_done && (task.status === "done" || task.status === "abandoned")) return false;
  return filters.statuses.has(task.status) && filters.priorities.has(task.priority);
}

/** The new order of every top-level task after dropping `dragged` on `target`, hidden
 * tasks included; null when nothing is to be written (a drop on itself, or either task
 * not among the visible ones). */
export function reorder_top_level(
  all_ids: readonly number[],
  visible_ids: readonly number[],
  dragged: number,
  target: number,
): number[] | null {
  if (dragged === target) return null;
  const from = visible_ids.indexOf(dragged);
  const to = visible_ids.indexOf(target);
  if (from < 0 || to < 0) return null;
  const ids = all_ids.filter((id) => id !== dragged);
  const at = ids.indexOf(target);
  if (at < 0) return null;
  // Moved down: after the target; moved up: before it.
  ids.splice(from < to ? at + 1 : at, 0, dragged);
  return ids;
}

/** Whole minutes of the log-time fields: each part parsed as a whole number (0 when
 * empty or not a number, never below 0); the minutes field's maximum is not enforced. */
export function log_time_total(hours: string, minutes: string): number {
  const whole = (text: string) => {
    const value = Number.parseInt(text, 10);
    return Number.isFinite(value) ? Math.max(0, value) : 0;
  };
  return whole(hours) * 60 + whole(minutes);
}

import type { TaskRecord } from "../data/records";

/** What the next-action order reads of a task (a `TaskRecord` or an open-task row). */
export type RankableTask = Pick<TaskRecord, "id" | "parent_task_id" | "status" | "priority" | "due_date" | "display_order">;

const PRIORITY_ORDER: Record<string, number> = { high: 0, medium: 1, low: 2 };
const NO_DUE_DATE = "9999-99-99";

function is_open(status: string): boolean {
  return status !== "done" && status !== "abandoned";
}

function compare_text(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The tasks to offer as next actions, best first: to do or in progress, not deferred,
 * every parent up the chain offerable too, and no open child of their own. In progress
 * comes first, then priority, due date, position and id. */
export function rank_next_actions<T extends RankableTask>(tasks: readonly T[], deferred_ids: Iterable<number>): T[] {
  const deferred = new Set(deferred_ids);
  const by_id = new Map(tasks.map((task) => [task.id, task]));
  const actionable = (task: RankableTask) =>
    (task.status === "todo" || task.status === "in_progress") && !deferred.has(task.id);

  const chain_actionable = (task: RankableTask) => {
    const seen = new Set([task.id]);
    for (let parent_id = task.parent_task_id; parent_id !== null && parent_id !== undefined; ) {
      if (seen.has(parent_id)) return false;
      seen.add(parent_id);
      const parent = by_id.get(parent_id);
      if (!parent || !actionable(parent)) return false;
      parent_id = parent.parent_task_id;
    }
    return true;
  };

  const has_open_child = new Set<number>();
  for (const task of tasks) {
    if (task.parent_task_id !== null && task.parent_task_id !== undefined && is_open(task.status)) {
      has_open_child.add(task.parent_task_id);
    }
  }

  const due = (task: RankableTask) => (task.due_date ? task.due_date : NO_DUE_DATE);
  const priority = (task: RankableTask) => PRIORITY_ORDER[task.priority] ?? 3;
  return tasks
    .filter((task) => actionable(task) && chain_actionable(task) && !has_open_child.has(task.id))
    .sort(
      (a, b) =>
        Number(b.status === "in_progress") - Number(a.status === "in_progress") ||
        priority(a) - priority(b) ||
        compare_text(due(a), due(b)) ||
        a.display_order - b.display_order ||
        a.id - b.id,
    );
}

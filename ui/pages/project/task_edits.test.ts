import { describe, expect, it } from "vitest";
import type { TaskRecord } from "../../data/records";
import { TASK_PRIORITIES, TASK_STATUSES } from "../../kit/vocabulary";
import { task_record } from "../../tests/support/records";
import { DerivedFromTasks, replaced_tasks } from "./task_edits";
import { TASK_LIST_SHAPE } from "./tasks/task_list";
import { QUEUE_LISTS } from "./overview/next_action_queue";

const task = (id: number, fields: Partial<TaskRecord> = {}): TaskRecord =>
  task_record(id, { actual_minutes: 0, display_order: id, created_at: "2025-06-15 10:00:00", ...fields });

// Top level 1 to 5 (4 done, 5 blocked), sub-tasks 6 and 7 of task 1.
const start = (): TaskRecord[] => [
  task(1, { priority: "high" }),
  task(2, { status: "in_progress" }),
  task(3, { due_date: "2025-07-01" }),
  task(4, { status: "done" }),
  task(5, { status: "blocked" }),
  task(6, { parent_task_id: 1 }),
  task(7, { parent_task_id: 1, status: "done" }),
];
const edit = (tasks: TaskRecord[], id: number, fields: Partial<TaskRecord>) =>
  tasks.map((t) => (t.id === id ? { ...t, ...fields } : t));

// Each edit, and whether the task list keeps its order and what it shows (and so its ids).
const EDITS: [string, (tasks: TaskRecord[]) => TaskRecord[], boolean][] = [
  ["a top-level rename", (tasks) => edit(tasks, 2, { title: "Renamed" }), true],
  ["a sub-task rename", (tasks) => edit(tasks, 6, { title: "Renamed child" }), true],
  ["a new description and due date", (tasks) => edit(tasks, 3, { description: "Why", due_date: "2025-08-01" }), true],
  ["the same list read again", (tasks) => tasks.map((t) => ({ ...t })), true],
  ["a task marked done", (tasks) => edit(tasks, 1, { status: "done" }), false],
  ["a new priority", (tasks) => edit(tasks, 3, { priority: "high" }), false],
  ["a reorder", (tasks) => [tasks[1], tasks[0], ...tasks.slice(2)], false],
  ["a removed task", (tasks) => tasks.filter((t) => t.id !== 3), false],
  ["an added task", (tasks) => [...tasks, task(8)], false],
];
const ALL_STATUSES = new Set(TASK_STATUSES);
const ALL_PRIORITIES = new Set(TASK_PRIORITIES);

describe("values derived from the task list across edits", () => {
  it.each(EDITS)("after %s, the task list's shape is what it would be made afresh", (_name, change, kept) => {
    const base = start();
    const edited = change(base);
    const shape = new DerivedFromTasks(TASK_LIST_SHAPE);
    const first = shape.get(base, true, ALL_STATUSES, ALL_PRIORITIES);
    expect(first.visible_ids).toEqual([1, 2, 3, 5]);
    const after = shape.get(edited, true, ALL_STATUSES, ALL_PRIORITIES);
    expect(after).toEqual(TASK_LIST_SHAPE.derive(edited, true, ALL_STATUSES, ALL_PRIORITIES));
    expect(after.visible_ids === first.visible_ids).toBe(kept);
    // Every card and sub-task shown is the newest object of its task.
    for (const shown of after.visible) expect(edited).toContain(shown);
    for (const siblings of after.children_by_parent.values()) for (const child of siblings) expect(edited).toContain(child);
    // Other filters make the shape afresh.
    expect(shape.get(edited, false, ALL_STATUSES, ALL_PRIORITIES)).toEqual(TASK_LIST_SHAPE.derive(edited, false, ALL_STATUSES, ALL_PRIORITIES));
  });

  it.each(EDITS)("after %s, the queue and the later list are what they would be made afresh", (_name, change) => {
    const base = start();
    const edited = change(base);
    const queue = new DerivedFromTasks(QUEUE_LISTS);
    queue.get(base, [3]);
    expect(queue.get(edited, [3])).toEqual(QUEUE_LISTS.derive(edited, [3]));
    // Other deferred ids make the lists afresh.
    expect(queue.get(edited, [2])).toEqual(QUEUE_LISTS.derive(edited, [2]));
  });

  it("finds the replaced tasks only where every named field is unchanged", () => {
    const base = start();
    const renamed = edit(base, 2, { title: "Renamed" });
    expect([...(replaced_tasks(base, renamed, ["id", "status"]) ?? new Map()).entries()]).toEqual([[base[1], renamed[1]]]);
    expect(replaced_tasks(base, base, ["id"])?.size).toBe(0);
    expect(replaced_tasks(base, renamed, ["title"])).toBeNull();
    expect(replaced_tasks(base, base.slice(1), ["id"])).toBeNull();
  });
});

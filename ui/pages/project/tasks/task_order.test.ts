import { describe, expect, it } from "vitest";
import type { TaskRecord } from "../../../data/records";
import { build_task_tree, is_task_visible, log_time_total, reorder_top_level } from "./task_order";
import { TASK_PRIORITIES, TASK_STATUSES } from "../../../kit/vocabulary";
import { task_record } from "../../../tests/support/records";

const task = (id: number, fields: Partial<TaskRecord> = {}): TaskRecord =>
  task_record(id, { actual_minutes: 0, created_at: "2025-06-15 10:00:00", ...fields });

describe("reorder_top_level", () => {
  // A, B (done and hidden), C, D.
  const [A, B, C, D] = [1, 2, 3, 4];
  const all = [A, B, C, D];
  const visible = [A, C, D];
  it.each([
    ["A onto C moves A down, after C", A, C, [B, C, A, D]],
    ["D onto A moves D up, before A", D, A, [D, A, B, C]],
    ["C onto D", C, D, [A, B, D, C]],
    ["D onto C", D, C, [A, B, D, C]],
    ["C onto A", C, A, [C, A, B, D]],
  ])("%s; the hidden task keeps its place among the others", (_name, dragged, target, expected) => {
    expect(reorder_top_level(all, visible, dragged, target)).toEqual(expected);
  });

  it.each([
    ["a drop on itself", A, A],
    ["a hidden target", A, B],
    ["a hidden dragged task", B, C],
    ["an unknown task", 99, A],
  ])("writes nothing for %s", (_name, dragged, target) => {
    expect(reorder_top_level(all, visible, dragged, target)).toBeNull();
  });
});

describe("build_task_tree", () => {
  it("splits top level from sub-tasks, each by display order then id", () => {
    const tasks = [
      task(5, { display_order: 1 }),
      task(3, { display_order: 1 }),
      task(9, { display_order: 0 }),
      task(7, { parent_task_id: 3, display_order: 2 }),
      task(6, { parent_task_id: 3, display_order: 0 }),
      task(8, { parent_task_id: 5 }),
    ];
    const tree = build_task_tree(tasks);
    expect(tree.top_level.map((t) => t.id)).toEqual([9, 3, 5]);
    expect(tree.children_by_parent.get(3)?.map((t) => t.id)).toEqual([6, 7]);
    expect(tree.children_by_parent.get(5)?.map((t) => t.id)).toEqual([8]);
  });
});

describe("is_task_visible", () => {
  const all = { hide_done: false, statuses: new Set(TASK_STATUSES), priorities: new Set(TASK_PRIORITIES) };
  it.each([
    ["done, hiding done", task(1, { status: "done" }), { ...all, hide_done: true }, false],
    ["abandoned, hiding done", task(1, { status: "abandoned" }), { ...all, hide_done: true }, false],
    ["blocked, hiding done", task(1, { status: "blocked" }), { ...all, hide_done: true }, true],
    ["done, showing done", task(1, { status: "done" }), all, true],
    ["status filtered out", task(1, { status: "blocked" }), { ...all, statuses: new Set(["todo"] as const) }, false],
    ["priority filtered out", task(1, { priority: "low" }), { ...all, priorities: new Set(["high"] as const) }, false],
  ])("%s", (_name, t, filters, expected) => {
    expect(is_task_visible(t, filters)).toBe(expected);
  });
});

describe("log_time_total", () => {
  it.each([
    ["0", "0", 0],
    ["0", "75", 75],
    ["1", "30", 90],
    ["", "", 0],
    ["x", "45", 45],
    ["-2", "30", 30],
    ["1.9", "0", 60],
    ["2", "", 120],
  ])("%s h %s m", (hours, minutes, expected) => {
    expect(log_time_total(hours, minutes)).toBe(expected);
  });
});

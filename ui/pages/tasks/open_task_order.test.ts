import { afterEach, describe, expect, it } from "vitest";
import type { OpenTaskRow } from "../../data/stats";
import { day_difference, due_label, group_by_project, project_color, sort_keys, sort_open_tasks, type TaskSort } from "./open_task_order";
import { open_task } from "../../tests/support/records";

let next_id = 1;
const row = (title: string, fields: Partial<OpenTaskRow> = {}): OpenTaskRow =>
  open_task(next_id++, {
    title,
    actual_minutes: 0,
    created_at: "2025-06-15 10:00:00",
    project_name: "atlas",
    project_phase: "mvp",
    project_path: "/home/me/code/atlas",
    ...fields,
  });

const titles = (rows: OpenTaskRow[]) => rows.map((r) => r.title);
const sorted = (rows: OpenTaskRow[], sort: TaskSort) => titles(sort_open_tasks(sort_keys(rows), sort));

describe("the four sorts", () => {
  // In the query's order: priority, then undated first, display order, newer first.
  const rows = [
    row("high undated", { priority: "high" }),
    row("high jun 20", { priority: "high", due_date: "2025-06-20", estimated_minutes: 45, estimated_bucket: "multi_week" }),
    row("high jun 10", { priority: "high", due_date: "2025-06-10", estimated_bucket: "under_1hr" }),
    row("medium undated A", { project_name: "Zeta", project_id: 3, display_order: 2 }),
    row("medium undated B", { project_name: "zeta", project_id: 4, display_order: 1, estimated_bucket: "half_day" }),
    row("medium jun 10", { project_name: "Éclair", project_id: 2, due_date: "2025-06-10", estimated_minutes: 30 }),
    row("low undated", { priority: "low", project_name: "beta", project_id: 5 }),
    row("odd priority", { priority: "urgent" as OpenTaskRow["priority"], due_date: "2025-06-01" }),
  ];

  it.each<[TaskSort, string[]]>([
    ["priority", ["high jun 10", "high jun 20", "high undated", "medium jun 10", "medium undated A", "medium undated B", "low undated", "odd priority"]],
    ["due", ["odd priority", "high jun 10", "medium jun 10", "high jun 20", "high undated", "medium undated A", "medium undated B", "low undated"]],
    // Locale-aware: "atlas" < "beta" < "Éclair" < "zeta" < "Zeta"; within a project by display order.
    ["project", ["high undated", "high jun 20", "high jun 10", "odd priority", "low undated", "medium jun 10", "medium undated B", "medium undated A"]],
    // 45 minutes win over the multi-week bucket; tasks with neither come last in the query's order.
    ["estimate", ["high jun 10", "medium jun 10", "high jun 20", "medium undated B", "high undated", "medium undated A", "low undated", "odd priority"]],
  ])("%s", (sort, expected) => {
    expect(sorted(rows, sort)).toEqual(expected);
  });

  it("groups by project id in first-occurrence order, so equal names stay apart", () => {
    const groups = group_by_project(sort_open_tasks(sort_keys(rows), "project"));
    expect(groups.map((g) => [g.name, g.project_id, g.rows.length])).toEqual([
      ["atlas", 1, 4],
      ["beta", 5, 1],
      ["Éclair", 2, 1],
      ["zeta", 4, 1],
      ["Zeta", 3, 1],
    ]);
    expect(groups[0]).toMatchObject({ phase: "mvp", color: "hsl(138, 55%, 55%)" });
  });

  it("works out the keys once for a large list and keeps ties stable", () => {
    const many = Array.from({ length: 2000 }, (_, i) => row(`t${i}`, { priority: i % 2 ? "high" : "low" }));
    const result = sort_open_tasks(sort_keys(many), "priority");
    expect(titles(result.slice(0, 3))).toEqual(["t1", "t3", "t5"]);
    expect(titles(result.slice(1000, 1003))).toEqual(["t0", "t2", "t4"]);
  });
});

describe("project_color", () => {
  it.each([
    ["a stored colour", { project_color: "#ff8800", project_id: 1 }, "#ff8800"],
    ["an empty stored colour", { project_color: "", project_id: 1 }, "hsl(138, 55%, 55%)"],
    ["id 1", { project_color: null, project_id: 1 }, "hsl(138, 55%, 55%)"],
    ["id 3", { project_color: null, project_id: 3 }, "hsl(53, 55%, 55%)"],
    ["id 1000", { project_color: null, project_id: 1000 }, "hsl(348, 55%, 55%)"],
  ])("%s", (_name, fields, expected) => {
    expect(project_color(fields)).toBe(expected);
  });
});

describe("due_label", () => {
  const original = process.env.TZ;
  afterEach(() => {
    process.env.TZ = original;
  });

  it.each([
    ["no due date", null, null],
    ["yesterday", "2025-06-14", { text: "1d ago", tone: "overdue" }],
    ["ten days ago", "2025-06-05", { text: "10d ago", tone: "overdue" }],
    ["today", "2025-06-15", { text: "today", tone: "soon" }],
    ["tomorrow", "2025-06-16", { text: "tmr", tone: "soon" }],
    ["in 7 days", "2025-06-22", { text: "in 7d", tone: "later" }],
    ["in 8 days", "2025-06-23", { text: "in 1w", tone: "later" }],
    ["in 30 days", "2025-07-15", { text: "in 4w", tone: "later" }],
    ["in 31 days", "2025-07-16", { text: "2025-07-16", tone: "later" }],
    // Stored before dates were checked: shown as stored, not as "739966d ago".
    ["year 0001", "0001-01-01", { text: "0001-01-01", tone: "later" }],
    ["year 275760", "275760-01-01", { text: "275760-01-01", tone: "later" }],
    ["not a date", "someday", { text: "someday", tone: "later" }],
  ])("%s", (_name, due, expected) => {
    process.env.TZ = "UTC";
    expect(due_label(due, new Date(Date.UTC(2025, 5, 15, 12)))).toEqual(expected);
  });

  // "Today" is the local date, as for every other due-date comparison of the program.
  it.each([
    ["23:30 in Los Angeles: due today is today, not overdue", "America/Los_Angeles", Date.UTC(2025, 5, 16, 6, 30), "2025-06-15", "today"],
    ["23:30 in Los Angeles: due on the UTC date is tomorrow", "America/Los_Angeles", Date.UTC(2025, 5, 16, 6, 30), "2025-06-16", "tmr"],
    ["00:30 in Berlin: due on the new local day is today", "Europe/Berlin", Date.UTC(2025, 5, 15, 22, 30), "2025-06-16", "today"],
    ["00:30 in Berlin: due the day before is overdue", "Europe/Berlin", Date.UTC(2025, 5, 15, 22, 30), "2025-06-15", "1d ago"],
  ])("%s", (_name, zone, now, due, text) => {
    process.env.TZ = zone;
    expect(due_label(due, new Date(now))?.text).toBe(text);
  });
});

describe("day_difference", () => {
  it.each([
    ["2025-06-14", "2025-06-15", 1],
    ["2025-03-01", "2025-03-31", 30],
    ["2025-06-15", "2025-06-10", -5],
  ])("%s → %s", (a, b, expected) => {
    expect(day_difference(a, b)).toBe(expected);
  });
});

import { beforeEach, describe, expect, it } from "vitest";
import { insert_project, touch_project_opened } from "../../data/projects";
import { insert_task } from "../../data/tasks";
import { insert_manual_time_entry, start_time_entry, stop_time_entry } from "../../data/time_log";
import {
  get_calibration,
  get_daily_minutes,
  get_global_calibration,
  get_portfolio_summary,
  get_project_stats,
  list_open_tasks,
} from "../../data/stats";
import { format_local_date } from "../../kit/format";
import type { NewProject } from "../../data/projects";
import type { NewTask } from "../../data/tasks";
import type { TaskRecord } from "../../data/records";
import { connect_to_core, run } from "./connect";

const DAY = 86400000;
const project = (name: string, extra: Partial<NewProject> = {}): NewProject => ({
  name,
  type: "code",
  path: `/home/me/code/${name}`,
  phase: "ideation",
  one_liner: null,
  ...extra,
});

// Sets columns the data layer does not write on insert (status, estimates, stamps).
async function task(fields: NewTask, set: Partial<Record<keyof TaskRecord, string | number | null>> = {}): Promise<number> {
  const id = await insert_task(fields);
  for (const [column, value] of Object.entries(set)) {
    await run(`UPDATE tasks SET ${column} = $1 WHERE id = $2`, [value, id]);
  }
  return id;
}

const local_date = (offset_days: number) => {
  const now = new Date();
  return format_local_date(new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset_days, 12));
};
const sqlite_time = (ms: number) => new Date(ms).toISOString().slice(0, 19).replace("T", " ");

beforeEach(async () => {
  await connect_to_core();
});

describe("project statistics", () => {
  it("counts tasks, remaining estimates without parents' own, all logged minutes and the 14-day pace", async () => {
    const p = await insert_project(project("atlas"));
    const parent = await task({ project_id: p, title: "Parent", estimated_bucket: "multi_week" }, { estimated_minutes: 999 });
    await task({ project_id: p, parent_task_id: parent, title: "Child 1", estimated_bucket: "half_day" });
    await task({ project_id: p, parent_task_id: parent, title: "Child 2" }, { estimated_minutes: 45, estimated_bucket: "multi_week" });
    await task({ project_id: p, title: "Zero estimate", estimated_bucket: "full_day" }, { estimated_minutes: 0, status: "blocked" });
    const done = await task({ project_id: p, title: "Done", estimated_bucket: "full_day" }, { status: "done" });
    const abandoned = await task({ project_id: p, title: "Dropped", estimated_bucket: "full_day" }, { status: "abandoned" });
    await task({ project_id: p, title: "In progress" }, { status: "in_progress" });

    const now = Date.now();
    // Finished minutes today, three days ago and outside the window; a running entry never counts.
    await insert_manual_time_entry(done, 40, null, new Date(now - 60000));
    await insert_manual_time_entry(abandoned, 20, null, new Date(now - 3 * DAY));
    await insert_manual_time_entry(abandoned, 25, null, new Date(now - 3 * DAY - 3600000));
    await insert_manual_time_entry(done, 500, null, new Date(now - 20 * DAY));
    await start_time_entry(parent);

    const stats = await get_project_stats(p);
    const day_today = format_local_date(new Date(now - 60000 - 40 * 60000));
    const day_three = format_local_date(new Date(now - 3 * DAY - 20 * 60000));
    const day_three_b = format_local_date(new Date(now - 3 * DAY - 3600000 - 25 * 60000));
    const active = new Set([day_today, day_three, day_three_b]).size;
    expect(stats).toEqual({
      total_tasks: 7,
      open_tasks: 5,
      done_tasks: 1,
      blocked_tasks: 1,
      estimated_minutes_remaining: 180 + 45 + 0,
      actual_minutes_logged: 585,
      active_days: active,
      recent_minutes_per_day: Math.round(85 / active),
    });

    const daily = await get_daily_minutes(p);
    expect(daily).toHaveLength(14);
    expect(daily[13].day).toBe(local_date(0));
    expect(daily.reduce((sum, day) => sum + day.minutes, 0)).toBe(85);
    expect(daily.find((day) => day.day === day_today)?.minutes).toBe(40);
    expect(await get_daily_minutes(p, 3)).toHaveLength(3);
    await stop_time_entry();
  });

  it("gives an empty project zeros and fourteen empty days", async () => {
    const p = await insert_project(project("empty"));
    expect(await get_project_stats(p)).toEqual({
      total_tasks: 0,
      open_tasks: 0,
      done_tasks: 0,
      blocked_tasks: 0,
      estimated_minutes_remaining: 0,
      actual_minutes_logged: 0,
      recent_minutes_per_day: 0,
      active_days: 0,
    });
    const daily = await get_daily_minutes(p);
    expect(daily.map((day) => day.minutes)).toEqual(new Array(14).fill(0));
    expect(new Set(daily.map((day) => day.day)).size).toBe(14);
  });
});

describe("calibration", () => {
  async function done_with_time(project_id: number, bucket: NewTask["estimated_bucket"], minutes: number) {
    const id = await task({ project_id, title: `${bucket} ${minutes}`, estimated_bucket: bucket }, { status: "done" });
    await insert_manual_time_entry(id, minutes, null);
  }

  it("uses the global calibration under three samples and the project's own from three on", async () => {
    const a = await insert_project(project("a"));
    const b = await insert_project(project("b"));
    await done_with_time(b, "half_day", 100);
    await done_with_time(b, "half_day", 300);
    await done_with_time(b, "under_1hr", 60);
    await done_with_time(a, "under_1hr", 10);
    await done_with_time(a, "under_1hr", 11);
    // Not samples: open, no bucket, no time.
    await task({ project_id: a, title: "open", estimated_bucket: "under_1hr" }, { actual_minutes: 90 });
    await task({ project_id: a, title: "no bucket" }, { status: "done", actual_minutes: 90 });
    await task({ project_id: a, title: "no time", estimated_bucket: "under_1hr" }, { status: "done" });

    const global = await get_global_calibration();
    expect(global).toEqual({
      scope: "global",
      sample_size: 5,
      per_bucket: [
        { bucket: "under_1hr", sample_size: 3, median_minutes: 11, ratio_actual_vs_bucket_midpoint: 0.37 },
        { bucket: "half_day", sample_size: 2, median_minutes: 200, ratio_actual_vs_bucket_midpoint: 1.11 },
      ],
    });
    expect(await get_calibration(a)).toEqual(global);

    await done_with_time(a, "under_1hr", 20);
    expect(await get_calibration(a)).toEqual({
      scope: "project",
      sample_size: 3,
      per_bucket: [{ bucket: "under_1hr", sample_size: 3, median_minutes: 11, ratio_actual_vs_bucket_midpoint: 0.37 }],
    });
  });

  it("gives an empty global summary with no samples", async () => {
    expect(await get_global_calibration()).toEqual({ scope: "global", sample_size: 0, per_bucket: [] });
  });
});

describe("portfolio summary", () => {
  it("is empty with no projects", async () => {
    expect(await get_portfolio_summary()).toEqual({
      total_projects: 0,
      code_projects: 0,
      total_open_tasks: 0,
      total_done_tasks: 0,
      done_this_week: 0,
      total_estimated_minutes_remaining: 0,
      total_actual_minutes_logged: 0,
      blocked_tasks: 0,
      stalest_projects: [],
      most_overdue: [],
      active_project: null,
    });
  });

  it("adds up every project, finds the stalest and the most overdue, and the active one", async () => {
    const now = Date.now();
    const fresh = await insert_project(project("fresh", { type: "hybrid" }));
    const old = await insert_project(project("old"));
    const older = await insert_project(project("older", { type: "content" }));
    const oldest = await insert_project(project("oldest"));
    const busy = await insert_project(project("busy"));
    await run("UPDATE projects SET created_at = $1", [sqlite_time(now - 400 * DAY)]);
    await touch_project_opened(fresh);
    await run("UPDATE projects SET last_opened_at = $1 WHERE id = $2", [sqlite_time(now - 10 * DAY), old]);
    await run("UPDATE projects SET last_opened_at = $1 WHERE id = $2", [sqlite_time(now - 30 * DAY), older]);
    // Activity newer than the last opening counts as the last activity.
    await run("UPDATE projects SET last_opened_at = $1 WHERE id = $2", [sqlite_time(now - 90 * DAY), busy]);
    await run("INSERT INTO activity_log (project_id, source, content, timestamp) VALUES ($1, 'manual', 'x', $2)", [busy, sqlite_time(now - 5 * DAY)]);

    const cutoff = now - 7 * DAY;
    // Done on the cutoff's date but a minute before it: stored ISO text would sort after
    // SQLite's text of the cutoff, yet the task was done more than a week ago.
    await task({ project_id: fresh, title: "done a minute too early" }, { status: "done", completed_at: new Date(cutoff - 60000).toISOString() });
    await task({ project_id: fresh, title: "done a minute inside" }, { status: "done", completed_at: new Date(cutoff + 60000).toISOString() });
    await task({ project_id: fresh, title: "done now, SQLite text" }, { status: "done", completed_at: sqlite_time(now) });
    await task({ project_id: fresh, title: "done, no stamp" }, { status: "done" });

    const due = (project_id: number, title: string, due_date: string, status = "todo") =>
      task({ project_id, title, due_date }, { status });
    await due(old, "old: yesterday", local_date(-1));
    await due(older, "older: yesterday", local_date(-1));
    await due(older, "older: last week", local_date(-7), "blocked");
    await due(old, "old: today", local_date(0));
    await due(old, "old: done yesterday", local_date(-1), "done");
    await due(oldest, "oldest: a month ago", local_date(-30), "in_progress");
    await due(busy, "busy: yesterday", local_date(-1));
    await due(busy, "busy: two days", local_date(-2));
    await due(busy, "busy: abandoned", local_date(-2), "abandoned");

    const parent = await task({ project_id: oldest, title: "parent", estimated_bucket: "multi_day" });
    await task({ project_id: oldest, parent_task_id: parent, title: "child", estimated_bucket: "under_1hr" });
    const logged = await task({ project_id: oldest, title: "logged", estimated_bucket: "half_day" }, { estimated_minutes: 100 });
    await insert_manual_time_entry(logged, 42, null);

    const summary = await get_portfolio_summary();
    expect(summary).toMatchObject({
      total_projects: 5,
      code_projects: 3,
      total_open_tasks: 10,
      total_done_tasks: 5,
      done_this_week: 2,
      total_estimated_minutes_remaining: 30 + 100,
      total_actual_minutes_logged: 42,
      blocked_tasks: 1,
    });
    expect(summary.stalest_projects.map((p) => [p.project_name, p.days_since])).toEqual([
      ["oldest", 400],
      ["older", 30],
      ["old", 10],
    ]);
    expect(summary.stalest_projects[0].last_activity_at).toBe(sqlite_time(now - 400 * DAY));
    // Ties (two each) keep the order in which the task-id walk first met each project.
    expect(summary.most_overdue.map((p) => [p.project_name, p.days_since])).toEqual([
      ["older", 2],
      ["busy", 2],
      ["old", 1],
    ]);
    expect(summary.active_project).toEqual({ project_id: fresh, project_name: "fresh", why: "most_recently_opened" });

    await start_time_entry(logged);
    expect((await get_portfolio_summary()).active_project).toEqual({ project_id: oldest, project_name: "oldest", why: "timer_running" });
    await stop_time_entry();
  });

  it("reads a project opened today as 0 days and keeps at most three", async () => {
    for (const name of ["a", "b", "c", "d"]) await insert_project(project(name));
    const summary = await get_portfolio_summary();
    expect(summary.stalest_projects).toHaveLength(3);
    expect(summary.stalest_projects.every((p) => p.days_since === 0)).toBe(true);
    // Never opened: the newest id first.
    expect(summary.active_project?.project_name).toBe("d");
  });
});

describe("open tasks across projects", () => {
  it("orders by priority, then undated before dated, then display order, then the newer task", async () => {
    const a = await insert_project(project("a"));
    const b = await insert_project(project("b"));
    await run("UPDATE projects SET color = '#ff0000', phase = 'mvp' WHERE id = $1", [b]);
    const tomorrow = local_date(1);
    const t = async (project_id: number, title: string, priority: NewTask["priority"], due_date: string | null = null) =>
      insert_task({ project_id, title, priority, due_date });
    await t(a, "medium undated", "medium");
    await t(a, "high tomorrow", "high", tomorrow);
    await t(b, "high undated", "high");
    await t(a, "low", "low");
    await t(b, "high next year", "high", "2099-01-01");
    const unreadable = await t(b, "high unreadable", "high");
    // As an older file may hold it: the data layer takes no such date any more.
    await run("UPDATE tasks SET due_date = 'someday' WHERE id = $1", [unreadable]);
    const newer = await t(a, "high undated, same order, newer", "high");
    await run("UPDATE tasks SET display_order = 0 WHERE id = $1", [newer]);
    await run("UPDATE tasks SET display_order = 5 WHERE id = $1", [unreadable]);
    const done = await t(a, "done", "high");
    await run("UPDATE tasks SET status = 'done' WHERE id = $1", [done]);
    const dropped = await t(a, "abandoned", "high");
    await run("UPDATE tasks SET status = 'abandoned' WHERE id = $1", [dropped]);

    const rows = await list_open_tasks();
    expect(rows.map((row) => row.title)).toEqual([
      "high undated, same order, newer",
      "high undated",
      "high unreadable",
      "high tomorrow",
      "high next year",
      "medium undated",
      "low",
    ]);
    const row = rows.find((r) => r.title === "high undated")!;
    expect(row).toMatchObject({ project_id: b, project_name: "b", project_phase: "mvp", project_path: "/home/me/code/b", project_color: "#ff0000", status: "todo" });
  });
});

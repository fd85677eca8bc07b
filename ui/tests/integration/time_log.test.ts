import { beforeEach, describe, expect, it } from "vitest";
import { insert_project } from "../../data/projects";
import { delete_task, insert_task } from "../../data/tasks";
import {
  discard_time_entry,
  get_running_timer,
  insert_manual_time_entry,
  list_project_time_entries,
  list_time_entries,
  RUNNING_TIMER_QUERY,
  start_time_entry,
  stop_time_entry,
} from "../../data/time_log";
import type { TimeLogRecord } from "../../data/records";
import { connect_to_core, run, sql } from "./connect";

let project_id: number;
let task_a: number;
let task_b: number;

beforeEach(async () => {
  await connect_to_core();
  project_id = await insert_project({ name: "atlas", type: "code", path: "/home/me/code/atlas", phase: "mvp", one_liner: null });
  task_a = await insert_task({ project_id, title: "Write the parser" });
  task_b = await insert_task({ project_id, title: "Ship the docs" });
});

// Every task's total is the sum of its finished entries, whatever happened before.
async function expect_totals_consistent() {
  const rows = await sql<{ id: number; actual_minutes: number | null; logged: number }>(
    "SELECT t.id, t.actual_minutes, (SELECT COALESCE(SUM(minutes), 0) FROM time_log WHERE task_id = t.id AND ended_at IS NOT NULL) AS logged FROM tasks AS t",
  );
  for (const row of rows) expect({ id: row.id, total: row.actual_minutes ?? 0 }).toEqual({ id: row.id, total: row.logged });
}

const log_rows = () => sql<TimeLogRecord>("SELECT * FROM time_log ORDER BY id");
const minutes_of = async (task: number) =>
  (await sql<{ actual_minutes: number }>("SELECT actual_minutes FROM tasks WHERE id = $1", [task]))[0].actual_minutes;

describe("the timer lifecycle", () => {
  it("start A, start B closes A at B's start, stop, stop again, discard", async () => {
    const a = await start_time_entry(task_a);
    expect(a).toMatchObject({ task_id: task_a, task_title: "Write the parser", project_id, project_name: "atlas" });
    expect(await get_running_timer()).toEqual(a);
    await expect_totals_consistent();

    const b = await start_time_entry(task_b);
    expect(b.task_id).toBe(task_b);
    const closed_a = (await log_rows()).find((row) => row.id === a.id)!;
    expect(closed_a.ended_at).toBe(b.started_at);
    // B started later than A, so A counts at least a minute.
    expect(closed_a.minutes).toBe(1);
    expect(await minutes_of(task_a)).toBe(1);
    expect(await get_running_timer()).toEqual(b);
    await expect_totals_consistent();

    const stopped = await stop_time_entry();
    expect(stopped).toMatchObject({ id: b.id, task_id: task_b, minutes: 1 });
    expect(await get_running_timer()).toBeNull();
    await expect_totals_consistent();
    expect(await stop_time_entry()).toBeNull();
    expect(await stop_time_entry(b.id)).toBeNull();
    expect(await minutes_of(task_b)).toBe(1);
    await expect_totals_consistent();

    const c = await start_time_entry(task_a);
    await discard_time_entry(c.id);
    expect(await get_running_timer()).toBeNull();
    expect((await log_rows()).map((row) => row.id)).toEqual([a.id, b.id]);
    // A finished entry is never discarded.
    await discard_time_entry(a.id);
    expect((await log_rows()).map((row) => row.id)).toEqual([a.id, b.id]);
    expect(await minutes_of(task_a)).toBe(1);
    await expect_totals_consistent();
  });

  it("stops at the given time, at its start when the stop is earlier, and refuses an unreadable stop", async () => {
    await run("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [task_a, "2025-06-15T10:00:00.000Z"]);
    const [entry] = await log_rows();

    await expect(stop_time_entry(entry.id, "half past ten")).rejects.toBe("Invalid stop time.");
    expect((await log_rows())[0].ended_at).toBeNull();

    const early = await stop_time_entry(entry.id, "2025-06-15T09:00:00.000Z");
    expect(early).toMatchObject({ ended_at: "2025-06-15T10:00:00.000Z", minutes: 0 });
    expect(await minutes_of(task_a)).toBe(0);

    await run("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [task_a, "2025-06-15T11:00:00.000Z"]);
    const later = await stop_time_entry(null, "2025-06-15T11:20:29.000Z");
    expect(later).toMatchObject({ started_at: "2025-06-15T11:00:00.000Z", ended_at: "2025-06-15T11:20:29.000Z", minutes: 20 });
    expect(await minutes_of(task_a)).toBe(20);
    await expect_totals_consistent();
  });

  it("refuses to start on a deleted task and keeps the running timer", async () => {
    const a = await start_time_entry(task_a);
    await delete_task(task_b);
    await expect(start_time_entry(task_b)).rejects.toMatch(/Task no longer exists/);
    expect(await get_running_timer()).toEqual(a);
    await expect_totals_consistent();
  });

  it("finds the running entry through its index, not a scan of the log", async () => {
    const plan = await sql<{ detail: string }>(`EXPLAIN QUERY PLAN ${RUNNING_TIMER_QUERY}`);
    const time_log_step = plan.map((row) => row.detail).find((detail) => /time_log|\bl\b/.test(detail) && /^(SCAN|SEARCH)/.test(detail));
    expect(time_log_step).toMatch(/one_running_timer/);
  });
});

describe("manual entries", () => {
  it.each([
    ["zero", 0],
    ["negative", -5],
    ["a fraction", 2.5],
    ["not a number", Number.NaN],
    ["infinite", Number.POSITIVE_INFINITY],
    ["a text", "30" as unknown as number],
  ])("refuses %s minutes and writes nothing", async (_name, minutes) => {
    await expect(insert_manual_time_entry(task_a, minutes, null)).rejects.toBe("Minutes must be positive.");
    expect(await log_rows()).toEqual([]);
    expect(await minutes_of(task_a)).toBe(0);
  });

  it.each([
    ["an end that is no time", 30, new Date(Number.NaN), "The entry's end is not a valid time."],
    ["a start before any valid date", 9e12, new Date("2025-06-15T17:00:00Z"), "The entry's start is not a valid time."],
    ["a start before year 0", 1_100_000_000, new Date("2025-06-15T17:00:00Z"), "The entry's start is not a valid time."],
  ])("refuses %s with a sentence and writes nothing", async (_name, minutes, end, message) => {
    await expect(insert_manual_time_entry(task_a, minutes, null, end)).rejects.toBe(message);
    expect(await log_rows()).toEqual([]);
  });

  it("adds a finished entry that ends at the given time and counts towards the task", async () => {
    const end = new Date("2025-06-14T17:00:00.000Z");
    const entry = await insert_manual_time_entry(task_a, 75, "pairing", end);
    expect(entry).toMatchObject({ task_id: task_a, started_at: "2025-06-14T15:45:00.000Z", ended_at: "2025-06-14T17:00:00.000Z", minutes: 75, note: "pairing" });
    expect(entry.id).toBeGreaterThan(0);
    expect(await log_rows()).toEqual([entry]);
    expect(await minutes_of(task_a)).toBe(75);
    // A finished entry does not stop a running timer.
    const running = await start_time_entry(task_b);
    await insert_manual_time_entry(task_a, 15, null);
    expect(await get_running_timer()).toEqual(running);
    expect(await minutes_of(task_a)).toBe(90);
    await expect_totals_consistent();
  });
});

describe("reading entries", () => {
  it("lists a task's entries newest start first, and the project's in one read grouped the same way", async () => {
    const other = await insert_project({ name: "beacon", type: "code", path: "/home/me/code/beacon", phase: "ideation", one_liner: null });
    const task_other = await insert_task({ project_id: other, title: "Elsewhere" });
    const no_minutes = await insert_task({ project_id, title: "Never timed" });
    await insert_manual_time_entry(task_a, 10, "first", new Date("2025-06-10T12:00:00Z"));
    await insert_manual_time_entry(task_a, 20, "third", new Date("2025-06-12T12:00:00Z"));
    await insert_manual_time_entry(task_a, 30, "second", new Date("2025-06-11T12:00:00Z"));
    // Stored as SQLite's own text: still ordered by the time it names.
    await run("INSERT INTO time_log (task_id, started_at, ended_at, minutes) VALUES ($1, '2025-06-11 18:00:00', '2025-06-11 18:05:00', 5)", [task_a]);
    await insert_manual_time_entry(task_b, 5, null, new Date("2025-06-12T09:00:00Z"));
    await insert_manual_time_entry(task_other, 5, null);
    await run("INSERT INTO time_log (task_id, started_at, ended_at, minutes) VALUES ($1, '2025-06-12T09:00:00.000Z', '2025-06-12T09:00:00.000Z', 0)", [no_minutes]);

    const a_entries = await list_time_entries(task_a);
    expect(a_entries.map((row) => row.minutes)).toEqual([20, 5, 30, 10]);

    const grouped = await list_project_time_entries(project_id);
    expect([...grouped.keys()].sort()).toEqual([task_a, task_b].sort());
    expect(grouped.get(task_a)).toEqual(a_entries);
    expect(grouped.get(task_b)).toEqual(await list_time_entries(task_b));
    expect(await list_project_time_entries(other + 1000)).toEqual(new Map());
  });
});

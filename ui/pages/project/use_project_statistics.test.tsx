import { afterEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import type { TaskRecord, TimeLogRecord } from "../../data/records";
import type { ProjectStats } from "../../data/stats";
import { deferred, type Deferred } from "../../tests/support/deferred";
import { with_query_client } from "../../tests/support/query_client";

// The order in which two rebuilds finish cannot be chosen with the real program, so the two
// reads are held here and released in the wrong order.
const stats_reads: Deferred<ProjectStats>[] = [];
const log_reads: Deferred<Map<number, TimeLogRecord[]>>[] = [];
vi.mock("../../data/stats", () => ({
  get_project_statistics: vi.fn(() => {
    const read = deferred<ProjectStats>();
    stats_reads.push(read);
    return read.promise.then((stats) => ({ stats, pace: [] }));
  }),
}));
vi.mock("../../data/time_log", () => ({
  list_project_time_entries: vi.fn(() => {
    const read = deferred<Map<number, TimeLogRecord[]>>();
    log_reads.push(read);
    return read.promise;
  }),
}));

const { use_project_statistics } = await import("./use_project_statistics");

const task = (actual_minutes: number, fields: Partial<TaskRecord> = {}) =>
  ({ id: 1, title: "Write", status: "todo", actual_minutes, ...fields }) as TaskRecord;
const stats_with = (total: number) => ({ total_tasks: total }) as unknown as ProjectStats;
const entry = (minutes: number) => ({ id: minutes, task_id: 1, minutes }) as TimeLogRecord;

afterEach(() => {
  stats_reads.length = 0;
  log_reads.length = 0;
});

describe("use_project_statistics", () => {
  it("applies only the newest rebuild when an older one finishes last", async () => {
    const project = { id: 7 };
    const { result, rerender } = renderHook(({ tasks, running }) => use_project_statistics(7, project, tasks, running), {
      initialProps: { tasks: [task(30)], running: null as number | null },
      ...with_query_client(),
    });
    rerender({ tasks: [task(45)], running: 1 });
    expect([stats_reads.length, log_reads.length]).toEqual([2, 2]);

    await act(async () => {
      stats_reads[1].resolve(stats_with(2));
      log_reads[1].resolve(new Map([[1, [entry(45)]]]));
    });
    await act(async () => {
      stats_reads[0].resolve(stats_with(1));
      log_reads[0].resolve(new Map([[1, [entry(30)]]]));
    });
    expect(result.current.stats).toEqual(stats_with(2));
    expect(result.current.timeLogsByTask.get(1)).toEqual([entry(45)]);
  });

  it("reads nothing without a record, and no time entries while no task has logged time", async () => {
    const { result, rerender } = renderHook(({ project, tasks }) => use_project_statistics(7, project, tasks, null), {
      initialProps: { project: null as object | null, tasks: [task(0)] },
      ...with_query_client(),
    });
    expect(stats_reads.length).toBe(0);
    rerender({ project: { id: 7 }, tasks: [task(0)] });
    expect([stats_reads.length, log_reads.length]).toEqual([1, 0]);
    expect(result.current.timeLogsByTask.size).toBe(0);
  });

  it("rebuilds for a change of status, estimate or logged time, not for a rename or a new record object", () => {
    const { rerender } = renderHook(({ project, tasks }) => use_project_statistics(7, project, tasks, null), {
      initialProps: { project: { id: 7 } as object, tasks: [task(30)] },
      ...with_query_client(),
    });
    expect(stats_reads.length).toBe(1);
    rerender({ project: { id: 7, current_focus: "Ship" }, tasks: [task(30, { title: "Renamed", description: "More" })] });
    expect(stats_reads.length).toBe(1);
    const changes: Partial<TaskRecord>[] = [{ status: "done" }, { estimated_minutes: 90 }, { estimated_bucket: "half_day" }, { parent_task_id: 4 }];
    changes.forEach((fields, index) => {
      rerender({ project: { id: 7 }, tasks: [task(30, fields)] });
      expect(stats_reads.length).toBe(index + 2);
    });
    rerender({ project: { id: 7 }, tasks: [task(45, changes.at(-1))] });
    expect(stats_reads.length).toBe(changes.length + 2);
  });

  it("takes a rename in a long list without reading the figures of the tasks it left alone", () => {
    // The figures are read ahead of the render that shows an edit: on a list of thousands
    // that would hold up every rename.
    const read = new Set<number>();
    const counted = (id: number) =>
      Object.defineProperty({ ...task(30), id }, "status", {
        enumerable: true,
        get: () => {
          read.add(id);
          return "todo";
        },
      }) as TaskRecord;
    const tasks = Array.from({ length: 50 }, (_, index) => counted(index + 1));
    const { rerender } = renderHook(({ tasks }) => use_project_statistics(7, { id: 7 }, tasks, null), {
      initialProps: { tasks },
      ...with_query_client(),
    });
    read.clear();
    const renamed = tasks.map((shown) => (shown.id === 20 ? { ...task(30), id: 20, title: "Renamed" } : shown));
    rerender({ tasks: renamed });
    expect([...read].filter((id) => id !== 20)).toEqual([]);
    expect(stats_reads.length).toBe(1);
  });
});

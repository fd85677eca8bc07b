/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import type { TaskRecord, TimeLogRecord } from "../../data/records";
import type { DailyMinutes, ProjectStats } from "../../data/stats";
import { STATISTICS_FIELDS, pace_query, statistics_figures, statistics_query, time_entries_query } from "../../data/queries";
import { use_last_defined } from "../../kit/use_last_defined";
import { DerivedFromTasks, type TaskDerivation } from "./task_edits";

export const NO_TIME_LOGS: ReadonlyMap<number, readonly TimeLogRecord[]> = new Map();
const NO_PACE: DailyMinutes[] = [];

/** The tasks' figures, made again only when a task's figures change: an edit that leaves
 * them alone (a rename, a new description) keeps them without reading every task again,
 * ahead of the render that shows the edit. */
const FIGURES: TaskDerivation<{ figures: string; has_logged_time: boolean }, []> = {
  fields: STATISTICS_FIELDS,
  derive: (tasks) => ({ figures: statistics_figures(tasks), has_logged_time: tasks.some((task) => (task.actual_minutes ?? 0) > 0) }),
  follow: (figures) => figures,
};

export interface ProjectStatistics {
  stats: ProjectStats | null;
  pace: DailyMinutes[];
  timeLogsByTask: ReadonlyMap<number, readonly TimeLogRecord[]>;
}

/** The project's statistics, its pace over 14 days and the time entries of its tasks with
 * logged time, read once the record is read and again whenever the tasks' figures (which
 * tasks, their status, estimates and logged time) or the running timer (its task or its
 * entry) change: they are the reads' keys. What shows is the newest rebuild's, whatever
 * order the reads finish in; until it is in, and when a read fails, the last one read stays. */
export function use_project_statistics(
  project_id: number,
  project: object | null,
  tasks: readonly TaskRecord[],
  running_task_id: number | null,
  running_entry_id: number | null = null,
): ProjectStatistics {
  const [figures_of] = useState(() => new DerivedFromTasks(FIGURES));
  const { figures, has_logged_time } = useMemo(() => figures_of.get(tasks), [figures_of, tasks]);
  const inputs = useMemo(() => ({ figures, running_task_id, running_entry_id }), [figures, running_task_id, running_entry_id]);
  const has_record = project !== null;
  const stats = use_last_defined(useQuery({ ...statistics_query(project_id, inputs), enabled: has_record }).data);
  const pace = use_last_defined(useQuery({ ...pace_query(project_id, inputs), enabled: has_record }).data);
  const logs = use_last_defined(useQuery({ ...time_entries_query(project_id, inputs), enabled: has_record && has_logged_time }).data);
  return { stats: stats ?? null, pace: pace ?? NO_PACE, timeLogsByTask: has_logged_time ? (logs ?? NO_TIME_LOGS) : NO_TIME_LOGS };
}

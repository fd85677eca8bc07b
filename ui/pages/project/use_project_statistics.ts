/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useEffect, useMemo, useRef, useState } from "react";
import type { TaskRecord, TimeLogRecord } from "../../data/records";
import { get_daily_minutes, get_project_stats, type DailyMinutes, type ProjectStats } from "../../data/stats";
import { list_project_time_entries } from "../../data/time_log";
import { DerivedFromTasks, type TaskDerivation } from "./task_edits";

export const NO_TIME_LOGS: ReadonlyMap<number, readonly TimeLogRecord[]> = new Map();

export interface ProjectStatistics {
  stats: ProjectStats | null;
  pace: DailyMinutes[];
  timeLogsByTask: ReadonlyMap<number, readonly TimeLogRecord[]>;
}

/** What of the tasks the statistics and time entries are built from: a new object each
 * time one of these fields changes; a rename or a new description changes none of them,
 * so it rebuilds nothing. */
const FIGURES: TaskDerivation<{ has_logged_time: boolean }, []> = {
  fields: ["id", "parent_task_id", "status", "estimated_minutes", "estimated_bucket", "actual_minutes"],
  derive: (tasks) => ({ has_logged_time: tasks.some((task) => (task.actual_minutes ?? 0) > 0) }),
  follow: (figures) => figures,
};

/** The project's statistics, its pace over 14 days and the time entries of its tasks with
 * logged time, rebuilt once the record is read and whenever the tasks' figures (which
 * tasks, their status, estimates and logged time) or the running timer change. Only the
 * newest rebuild is applied, whatever order the reads finish in; failed reads keep what
 * was shown. */
export function use_project_statistics(
  project_id: number,
  project: object | null,
  tasks: readonly TaskRecord[],
  running_task_id: number | null,
): ProjectStatistics {
  const [stats, set_stats] = useState<ProjectStats | null>(null);
  const [pace, set_pace] = useState<DailyMinutes[]>([]);
  const [time_logs, set_time_logs] = useState<ReadonlyMap<number, readonly TimeLogRecord[]>>(NO_TIME_LOGS);
  const generation = useRef(0);
  const [figures_of] = useState(() => new DerivedFromTasks(FIGURES));
  const figures = useMemo(() => figures_of.get(tasks), [figures_of, tasks]);
  const { has_logged_time } = figures;
  const has_record = project !== null;

  useEffect(() => {
    if (!has_record) return;
    const mine = ++generation.current;
    const current = () => mine === generation.current;
    Promise.all([get_project_stats(project_id), get_daily_minutes(project_id, 14).catch(() => [] as DailyMinutes[])]).then(
      ([next_stats, next_pace]) => {
        if (!current()) return;
        set_stats(next_stats);
        set_pace(next_pace);
      },
      () => undefined,
    );
    if (has_logged_time) {
      list_project_time_entries(project_id).then(
        (entries) => current() && set_time_logs(entries),
        () => undefined,
      );
    }
  }, [project_id, has_record, figures, running_task_id, has_logged_time]);

  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  return { stats, pace, timeLogsByTask: has_logged_time ? time_logs : NO_TIME_LOGS };
}

import { useCallback, useEffect, useRef, useState } from "react";
import { useLocation } from "react-router";
import { Loader2 } from "lucide-react";
import type { ProjectRecord, TaskRecord, TimeLogRecord } from "../../../data/records";
import { update_project } from "../../../data/projects";
import { delete_task, insert_task, list_tasks, reorder_tasks, update_task, type TaskPatch } from "../../../data/tasks";
import { get_daily_minutes, get_project_stats, type DailyMinutes, type ProjectStats } from "../../../data/stats";
import { list_project_time_entries } from "../../../data/time_log";
import { useTimer } from "../../../data/timer";
import { error_text } from "../../../kit/format";
import type { ProjectPhase } from "../../../kit/vocabulary";
import { TaskList, type FocusRequest } from "./task_list";
import { LogTimeDialog } from "./log_time_dialog";
import { PhasePicker } from "../stats/phase_picker";
import { JourneyStepper } from "../stats/journey_stepper";
import { ProjectStatsStrip } from "../stats/project_stats_strip";

const NO_TIME_LOGS: ReadonlyMap<number, readonly TimeLogRecord[]> = new Map();

/** The project's phase, journey, task list and statistics, with the task writes behind
 * them: each edit is shown first, then written; a failed write is reported and the list
 * read again. */
export function ProjectTasksPanel({ project: loaded }: { project: ProjectRecord }) {
  const project_id = loaded.id;
  const timer = useTimer();
  const running_task_id = timer.running?.task_id ?? null;
  const location = useLocation();
  const [project, set_project] = useState(loaded);
  const [tasks, set_tasks] = useState<TaskRecord[]>([]);
  const [loaded_tasks, set_loaded_tasks] = useState(false);
  const [stats, set_stats] = useState<ProjectStats | null>(null);
  const [pace, set_pace] = useState<DailyMinutes[]>([]);
  const [time_logs, set_time_logs] = useState<ReadonlyMap<number, readonly TimeLogRecord[]>>(NO_TIME_LOGS);
  const [page_error, set_page_error] = useState<string | null>(null);
  const [log_time_task, set_log_time_task] = useState<TaskRecord | null>(null);
  const load_generation = useRef(0);

  const reload_tasks = useCallback(async () => {
    const generation = ++load_generation.current;
    try {
      const rows = await list_tasks(project_id);
      if (generation !== load_generation.current) return;
      set_tasks(rows);
      set_loaded_tasks(true);
    } catch (reason) {
      if (generation === load_generation.current) set_page_error(error_text(reason));
    }
  }, [project_id]);

  useEffect(() => {
    const generation = ++load_generation.current;
    list_tasks(project_id).then(
      (rows) => {
        if (generation !== load_generation.current) return;
        set_tasks(rows);
        set_loaded_tasks(true);
      },
      (reason: unknown) => {
        if (generation === load_generation.current) set_page_error(error_text(reason));
      },
    );
    return () => {
      load_generation.current += 1;
    };
  }, [project_id]);

  // Statistics and time entries follow the task list and the running timer.
  useEffect(() => {
    if (!loaded_tasks) return;
    let live = true;
    void Promise.all([
      get_project_stats(project_id),
      get_daily_minutes(project_id, 14).catch(() => []),
      list_project_time_entries(project_id),
    ]).then(
      ([next_stats, next_pace, next_logs]) => {
        if (!live) return;
        set_stats(next_stats);
        set_pace(next_pace);
        set_time_logs(next_logs);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [project_id, tasks, running_task_id, loaded_tasks]);

  const query_task = Number(new URLSearchParams(location.search).get("task"));
  const [focus_request, set_focus_request] = useState<FocusRequest | null>(null);
  const [focus_key, set_focus_key] = useState<string | null>(null);
  // A task named in the address is revealed; every new navigation asks again.
  if (location.key !== focus_key) {
    set_focus_key(location.key);
    if (Number.isSafeInteger(query_task) && query_task > 0) {
      set_focus_request((previous) => ({ id: query_task, token: (previous?.token ?? 0) + 1 }));
    }
  }

  const fail = useCallback(
    (reason: unknown) => {
      set_page_error(error_text(reason));
      void reload_tasks();
    },
    [reload_tasks],
  );

  const on_add_task = useCallback(
    async (title: string, parent_id: number | null) => {
      await insert_task({ project_id, parent_task_id: parent_id, title });
      await reload_tasks();
    },
    [project_id, reload_tasks],
  );

  const on_update_task = useCallback(
    (id: number, fields: TaskPatch) => {
      set_page_error(null);
      set_tasks((current) => current.map((task) => (task.id === id ? ({ ...task, ...fields } as TaskRecord) : task)));
      update_task(id, fields).catch(fail);
    },
    [fail],
  );

  const { refresh } = timer;
  const timer_running = useRef(false);
  useEffect(() => {
    timer_running.current = running_task_id !== null;
  }, [running_task_id]);
  const on_delete_task = useCallback(
    (id: number) => {
      set_page_error(null);
      set_tasks((current) => current.filter((task) => task.id !== id && task.parent_task_id !== id));
      delete_task(id).then(
        // A running entry on this task (or one of its sub-tasks) went with it.
        () => (timer_running.current ? refresh().catch(() => undefined) : undefined),
        fail,
      );
    },
    [fail, refresh],
  );

  const on_reorder = useCallback(
    (ids: number[]) => {
      set_page_error(null);
      const position = new Map(ids.map((id, index) => [id, index]));
      set_tasks((current) =>
        current.map((task) => (position.has(task.id) ? { ...task, display_order: position.get(task.id)! } : task)),
      );
      reorder_tasks(ids).catch(fail);
    },
    [fail],
  );

  const { start, stop } = timer;
  const on_start_timer = useCallback(
    (task: TaskRecord) => {
      set_page_error(null);
      start(task.id).then(reload_tasks, (reason: unknown) => set_page_error(error_text(reason)));
    },
    [start, reload_tasks],
  );
  const on_stop_timer = useCallback(() => {
    set_page_error(null);
    stop().then(reload_tasks, (reason: unknown) => set_page_error(error_text(reason)));
  }, [stop, reload_tasks]);

  const on_log_time = useCallback((task: TaskRecord) => set_log_time_task(task), []);

  const on_pick_phase = useCallback(
    (phase: ProjectPhase) => {
      set_page_error(null);
      set_project((current) => ({ ...current, phase }));
      update_project(project_id, { phase }).catch((reason: unknown) => set_page_error(error_text(reason)));
    },
    [project_id],
  );

  return (
    <div className="space-y-6">
      <section aria-label="Project phase" className="space-y-3">
        <div className="flex items-center gap-3">
          <h2 className="text-sm font-semibold">Project phase</h2>
          <PhasePicker value={project.phase} onChange={on_pick_phase} />
        </div>
        <JourneyStepper project={project} tasks={tasks} detectedPhase={null} onPickPhase={on_pick_phase} />
      </section>
      <section aria-labelledby="project-tasks-heading" className="space-y-3">
        <h2 id="project-tasks-heading" className="text-sm font-semibold">
          Tasks
        </h2>
        {!loaded_tasks ? (
          page_error ? null : (
            <p className="flex items-center gap-2 text-sm text-muted-foreground">
              <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
              Loading…
            </p>
          )
        ) : (
        <TaskList
          tasks={tasks}
          focusRequest={focus_request}
          runningTaskId={running_task_id}
          timeLogsByTask={time_logs}
          aiEnabled={false}
          onAddTask={on_add_task}
          onUpdateTask={on_update_task}
          onDeleteTask={on_delete_task}
          onReorder={on_reorder}
          onStartTimer={on_start_timer}
          onStopTimer={on_stop_timer}
          onLogTime={on_log_time}
        />
        )}
        {page_error ? (
          <p role="alert" className="rounded-md border border-destructive/40 bg-destructive/5 px-3 py-2 text-sm text-destructive">
            {page_error}
          </p>
        ) : null}
        {stats ? <ProjectStatsStrip stats={stats} pace={pace} /> : null}
      </section>
      <LogTimeDialog
        open={log_time_task !== null}
        onOpenChange={(open) => {
          if (!open) set_log_time_task(null);
        }}
        task={log_time_task}
        onLogged={() => void reload_tasks()}
      />
    </div>
  );
}

/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { MutationObserver, hashKey, useQueryClient, type MutationObserverOptions, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { unanswered_by_host } from "../../bridge/bridge";
import { use_core_presence } from "../../data/core_presence";
import { watch_reads } from "../../data/query_client";
import { update_project, type ProjectPatch } from "../../data/projects";
import type { ProjectRecord, TaskRecord } from "../../data/records";
import { insert_task, reorder_tasks, update_task, type TaskPatch } from "../../data/tasks";
import { remove_task, restore_tasks, RestoreUnanswered, task_tree_ids, type RemovedTasks } from "../../data/task_removal";
import { folder_keys, project_keys, read_afresh } from "../../data/queries";
import type { TimerState } from "../../data/timer";
import { error_text } from "../../kit/format";
import { join_sentences } from "../../kit/words";
import { NOT_SAVED_NOTE, NOTHING_UNSAVED, marks_left, with_marks, type UnsavedFields, type UnsavedValues } from "./unsaved_marks";
import { apply_estimate, import_session_plan, import_subtasks, type SubtaskDraft } from "../../ai/task_imports";
import type { SessionPlanStep, TaskEstimate } from "../../ai/payloads";
import { stamp_focus_updated } from "./focus_stamp";
import { sync_from_projectbase } from "./project_page_data";

// Every write the project page makes to its project and its tasks. An edit is sent, then
// shown at once, in the cache, ahead of its answer; one that goes through leaves the cache
// as it shows it, which is what was stored. A refused one is reported and what is stored
// is read again: a re-read, not a restored copy, which could undo a later edit that did go
// through (the core runs the page's statements in the order they were sent, so the read
// sees every edit sent before it).

/** After a delete: the offer to bring the task back (still made when the core did not answer
 * an undo: `unanswered` says so, from when), the restore under way, or why it failed. */
export type RemovalNotice =
  | { kind: "offer"; removed: RemovedTasks; unanswered?: { text: string; at: number } }
  | { kind: "restoring"; removed: RemovedTasks }
  | { kind: "failed"; text: string };

export interface ProjectWrites {
  /** The last failed write (or failed start or stop of the timer) on this page. */
  pageError: string | null;
  /** The values of refused edits that are still shown: what is stored could not be read, or
   * holds other values. */
  unsaved: UnsavedFields;
  /** Sends the marked edits again. */
  save_unsaved: () => void;
  /** Lets the marked edits go and shows what is stored. */
  discard_unsaved: () => void;
  /** What the last delete left to say: an offer to undo it, for a while. */
  removalNotice: RemovalNotice | null;
  /** Brings back what the offered delete removed; resolves with the task's id once the list
   * shows it again, or null when it could not (the notice then says why). */
  undo_delete: () => Promise<number | null>;
  dismiss_removal_notice: () => void;
  apply_project_fields: (fields: ProjectPatch) => void;
  save_live_url: (live_url: string | null) => Promise<void>;
  sync_projectbase: (record: ProjectRecord) => void;
  add_task: (title: string, parent_id: number | null) => Promise<void>;
  update_task: (task_id: number, fields: TaskPatch) => Promise<boolean>;
  delete_task: (task_id: number) => void;
  reorder: (ids: number[]) => void;
  complete_task: (task_id: number) => Promise<void>;
  start_timer: (task: TaskRecord) => void;
  stop_timer: () => void;
  accept_breakdown: (parent: TaskRecord, drafts: SubtaskDraft[]) => Promise<void>;
  accept_estimate: (task: TaskRecord, estimate: TaskEstimate) => Promise<void>;
  import_plan: (intent: string, steps: SessionPlanStep[]) => Promise<void>;
  /** Reads the tasks again (after time was logged or tasks were added elsewhere on the page). */
  reload_tasks: () => Promise<void>;
  reload_tasks_and_activity: () => Promise<void>;
  /** Reads everything of the project and its folder again, and copies .projectbase.md once more. */
  reload_page: () => Promise<void>;
  /** Gives up the record's and the tasks' reads still on their way and asks them again (a
   * first read that has not come back). */
  read_afresh_page: () => void;
  /** A new briefing was stored, with its activity entry and perhaps the live address it
   * found: the journey, the log and the header read what it changed. */
  briefing_stored: () => void;
  /** The onboarding wizard wrote the .projectbase.md and stored these fields read from it:
   * the header, the phase, the journey and the log read them, before the wizard is done. */
  onboarding_wrote: (fields: ProjectPatch) => void;
}

/** An edit the caller has sent and shown: the mutation follows its write. */
type Sent<T = object> = T & { written: Promise<void> };
const follow_write = ({ written }: Sent) => written;

/** Shows `change` of the cached value at once, and keeps a read in flight from putting the
 * older value back over it. The callers send the edit's write first and show it next,
 * before anything else changes state: the request then waits for nothing, and the cache
 * takes the edit (the recap stores each list it takes, and its own write goes out) before
 * the render that shows it, which React makes in the first microtask after a state change. */
function show_edit<T>(client: QueryClient, key: QueryKey, change: (value: T) => T): void {
  const given_up = client.getQueryState(key)?.fetchStatus === "fetching";
  void client.cancelQueries({ queryKey: key });
  client.setQueryData<T>(key, (value) => (value === undefined ? value : change(value)));
  // The read given up is owed: it is asked again once the edit has settled.
  if (given_up) void client.invalidateQueries({ queryKey: key, refetchType: "none" });
}

/** After a write settled: `key` is read again when the write failed, or when a read of it
 * is owed (one on its way was given up for an edit: it would have shown the value without
 * that edit). */
function read_again_after(client: QueryClient, key: QueryKey, failed: boolean): Promise<void> | undefined {
  if (!failed && client.getQueryState(key)?.isInvalidated !== true) return undefined;
  return client.invalidateQueries({ queryKey: key });
}

const NO_MARKS: UnsavedValues = new Map();

/** The page's message, and whether it says that the core did not answer (it goes once the
 * core answers again). */
interface PageError {
  text: string;
  unanswered: boolean;
}

interface Write<TData, TVariables> {
  mutate: (variables: TVariables) => void;
  mutateAsync: (variables: TVariables) => Promise<TData>;
}

/** A write through the page's cache, as `useMutation` makes one, except that its steps
 * (sent, stored, refused) do not render the page: nothing on it shows a write's progress,
 * its callbacks report what went wrong, and a render of the whole page when an edit's write
 * is answered would hold up what the page sends next. */
function use_write<TData, TVariables>(options: MutationObserverOptions<TData, unknown, TVariables>): Write<TData, TVariables> {
  const client = useQueryClient();
  const [observer] = useState(() => new MutationObserver<TData, unknown, TVariables>(client, options));
  useEffect(() => observer.setOptions(options), [observer, options]);
  // A write on its way when the page goes still runs its callbacks; the page lets go of it.
  useEffect(() => () => observer.reset(), [observer]);
  const [write] = useState<Write<TData, TVariables>>(() => ({
    mutate: (variables) => void observer.mutate(variables).catch(() => undefined),
    mutateAsync: (variables) => observer.mutate(variables),
  }));
  return write;
}

const merge_record = (fields: ProjectPatch) => (record: ProjectRecord | null) =>
  record ? ({ ...record, ...fields } as ProjectRecord) : record;

export function use_project_writes(project_id: number, timer: TimerState, timer_running: boolean): ProjectWrites {
  const client = useQueryClient();
  const [page_error, set_page_error] = useState<PageError | null>(null);
  const [removal_notice, set_removal_notice] = useState<RemovalNotice | null>(null);
  // The delete reads the timer as it is at the click, without a new callback (and new
  // props for every card) whenever the timer changes.
  const timer_now = useRef(timer);
  useLayoutEffect(() => {
    timer_now.current = timer;
  });
  const keys = useMemo(
    () => ({
      record: project_keys.record(project_id),
      tasks: project_keys.tasks(project_id),
      activity: project_keys.activity(project_id),
      briefing: project_keys.briefing(project_id),
      statistics: project_keys.statistics(project_id),
      time_entries: project_keys.time_entries(project_id),
      record_writes: ["write", ...project_keys.record(project_id)],
      task_writes: ["write", ...project_keys.tasks(project_id)],
    }),
    [project_id],
  );
  const report = (reason: unknown) => set_page_error({ text: error_text(reason), unanswered: unanswered_by_host(reason) });

  // The core answering again after a silence: the page has its reads asked again (the
  // cache does that), and what said it did not answer goes.
  const core_gone = use_core_presence(false);
  const [was_gone, set_was_gone] = useState(core_gone);
  if (was_gone !== core_gone) {
    set_was_gone(core_gone);
    if (!core_gone && page_error?.unanswered) set_page_error(null);
  }

  // A refused edit is followed by a read of what is stored. When that read fails too, the
  // edit is still on screen: its values are marked until a read succeeds.
  const [unsaved, set_unsaved] = useState<UnsavedFields>(NOTHING_UNSAVED);
  const read_failed = (key: QueryKey) => client.getQueryState(key)?.status === "error";
  const mark_task = (task_id: number, patch: Readonly<Record<string, unknown>>, add: boolean) =>
    set_unsaved((was) => {
      const before = was.tasks.get(task_id) ?? NO_MARKS;
      const marks = with_marks(before, patch, add);
      if (marks === before) return was;
      const tasks = new Map(was.tasks);
      if (marks.size > 0) tasks.set(task_id, marks);
      else tasks.delete(task_id);
      return { ...was, tasks };
    });
  const mark_record = (patch: Readonly<Record<string, unknown>>, add: boolean) =>
    set_unsaved((was) => {
      const record = with_marks(was.record, patch, add);
      return record === was.record ? was : { ...was, record };
    });
  const report_unread = (reason: unknown) =>
    set_page_error({ text: join_sentences(error_text(reason), NOT_SAVED_NOTE), unanswered: unanswered_by_host(reason) });

  // A read shows what is stored: the marks whose values it holds go; the others' typed
  // values are shown again over it, still marked.
  const unsaved_now = useRef(unsaved);
  useLayoutEffect(() => {
    unsaved_now.current = unsaved;
  });
  useEffect(() => {
    const tasks_hash = hashKey(keys.tasks);
    const record_hash = hashKey(keys.record);
    return watch_reads(client, (query) => {
      const was = unsaved_now.current;
      if (query.queryHash === tasks_hash && was.tasks.size > 0) {
        const rows = new Map((query.state.data as TaskRecord[] | undefined)?.map((task) => [task.id, task]));
        const tasks = new Map<number, UnsavedValues>();
        for (const [task_id, marks] of was.tasks) {
          const left = marks_left(marks, rows.get(task_id) as Readonly<Record<string, unknown>> | undefined);
          if (left.size > 0) tasks.set(task_id, left);
        }
        if (tasks.size > 0) {
          client.setQueryData<TaskRecord[]>(keys.tasks, (list) =>
            list?.map((task) => (tasks.has(task.id) ? ({ ...task, ...Object.fromEntries(tasks.get(task.id)!) } as TaskRecord) : task)),
          );
        }
        const next = { ...was, tasks, readSince: was.readSince || tasks.size > 0 };
        unsaved_now.current = next;
        set_unsaved(next);
      }
      if (query.queryHash === record_hash && was.record.size > 0) {
        const record = marks_left(was.record, query.state.data as Readonly<Record<string, unknown>> | null | undefined);
        if (record.size > 0) client.setQueryData(keys.record, merge_record(Object.fromEntries(record) as ProjectPatch));
        const next = { ...unsaved_now.current, record, readSince: unsaved_now.current.readSince || record.size > 0 };
        unsaved_now.current = next;
        set_unsaved(next);
      }
    });
  }, [client, keys]);

  const fields = use_write({
    mutationKey: keys.record_writes,
    mutationFn: follow_write,
    onSuccess: (_none, { patch }: Sent<{ patch: ProjectPatch }>) => {
      if ("current_focus" in patch) stamp_focus_updated(project_id);
    },
    onError: report,
    onSettled: async (_none, error, { patch }) => {
      await read_again_after(client, keys.record, error !== null);
      if (error === null) return mark_record(patch, false);
      if (read_failed(keys.record)) {
        mark_record(patch, true);
        report_unread(error);
      }
      // A refused edit reads the page again as it was first read: the record and its tasks.
      await client.invalidateQueries({ queryKey: keys.tasks });
    },
  });

  const live_url = use_write({
    mutationKey: keys.record_writes,
    mutationFn: (url: string | null) => update_project(project_id, { live_url: url }),
    onSuccess: (_none, url) => void client.setQueryData(keys.record, merge_record({ live_url: url })),
    onSettled: () => read_again_after(client, keys.record, false),
  });

  const projectbase = use_write({
    mutationKey: keys.record_writes,
    mutationFn: (record: ProjectRecord) => sync_from_projectbase(record),
    onSuccess: (synced) => {
      if (synced) client.setQueryData(keys.record, merge_record(synced));
    },
    onSettled: (synced) => (synced ? read_again_after(client, keys.record, false) : undefined),
  });

  // Task edits shown ahead of their writes; a failure is reported and the list read again.
  const task_edit = {
    mutationKey: keys.task_writes,
    onError: report,
    onSettled: (_data: unknown, error: unknown) => read_again_after(client, keys.tasks, error !== null),
  };
  const edit = use_write({
    ...task_edit,
    mutationFn: follow_write,
    onSettled: async (_data: unknown, error: unknown, { task_id, patch }: Sent<{ task_id: number; patch: TaskPatch }>) => {
      await read_again_after(client, keys.tasks, error !== null);
      if (error === null) return mark_task(task_id, patch, false);
      if (read_failed(keys.tasks)) {
        mark_task(task_id, patch, true);
        report_unread(error);
      }
    },
  });
  const removal = use_write({
    ...task_edit,
    mutationFn: ({ removed }: { removed: Promise<RemovedTasks | null>; rows: TaskRecord[] }) => removed,
    onSuccess: (removed) => {
      set_removal_notice(removed ? { kind: "offer", removed } : null);
      // The delete is written after the rows it removes are read, so the statistics the
      // shorter list asked for may have been read before it: they are read again now.
      for (const key of [keys.statistics, keys.time_entries]) void client.invalidateQueries({ queryKey: key });
      // A timer another tab ran on one of the tasks was stopped by the delete.
      return timer_running ? timer.refresh().catch(() => undefined) : undefined;
    },
    // A refused delete whose list cannot be read again puts the tasks back as they were shown,
    // marked, rather than leaving them gone from the screen while they are stored.
    onSettled: async (_removed, error, { rows }) => {
      await read_again_after(client, keys.tasks, error !== null);
      if (error === null || !read_failed(keys.tasks) || rows.length === 0) return;
      client.setQueryData<TaskRecord[]>(keys.tasks, (tasks) => {
        if (!tasks) return tasks;
        const shown = new Set(tasks.map((task) => task.id));
        return [...tasks, ...rows.filter((row) => !shown.has(row.id))];
      });
      mark_task(rows[0].id, { deleted: true }, true);
      report_unread(error);
    },
  });
  // The restored rows change the tasks, their statistics and their time entries.
  const restore = use_write({
    mutationKey: keys.task_writes,
    mutationFn: (removed: RemovedTasks) => restore_tasks(removed),
    onSettled: () =>
      Promise.all([keys.tasks, keys.statistics, keys.time_entries].map((key) => client.invalidateQueries({ queryKey: key }))),
  });
  const order = use_write({ ...task_edit, mutationFn: follow_write });

  // Writes whose failure goes back to the caller, which reports it; the list is read again
  // either way, so that it shows what is stored and a retry cannot add rows twice.
  const with_activity = () =>
    Promise.all([read_again_after(client, keys.tasks, true), client.invalidateQueries({ queryKey: keys.activity })]);
  const added = use_write({
    mutationKey: keys.task_writes,
    mutationFn: ({ title, parent_id }: { title: string; parent_id: number | null }) =>
      insert_task({ project_id, parent_task_id: parent_id, title }),
    onSettled: () => read_again_after(client, keys.tasks, true),
  });
  const completed = use_write({
    mutationKey: keys.task_writes,
    mutationFn: (task_id: number) => update_task(task_id, { status: "done" }),
    onSettled: with_activity,
  });
  const breakdown = use_write({
    mutationKey: keys.task_writes,
    mutationFn: ({ parent, drafts }: { parent: TaskRecord; drafts: SubtaskDraft[] }) => import_subtasks(project_id, parent.id, drafts),
    onSettled: with_activity,
  });
  // A refused estimate rejects, so its dialog stays open with the sentence.
  const estimate = use_write({
    mutationKey: keys.task_writes,
    mutationFn: ({ task, estimate }: { task: TaskRecord; estimate: TaskEstimate }) => apply_estimate(project_id, task, estimate),
    onSettled: with_activity,
  });
  const plan = use_write({
    mutationKey: keys.task_writes,
    mutationFn: ({ intent, steps }: { intent: string; steps: SessionPlanStep[] }) => import_session_plan(project_id, intent, steps),
    onSettled: () => read_again_after(client, keys.tasks, true),
  });

  // The timer keeps its own state; the tasks show the time it logged.
  const timing = use_write({
    mutationFn: (task: TaskRecord | null) => (task ? timer.start(task.id) : timer.stop()),
    onSuccess: () => client.invalidateQueries({ queryKey: keys.tasks }),
    onError: report,
  });

  const { mutate: write_fields } = fields;
  const { mutateAsync: write_live_url } = live_url;
  const { mutate: copy_projectbase } = projectbase;
  const { mutateAsync: write_task } = edit;
  const { mutate: write_removal } = removal;
  const { mutateAsync: write_restore } = restore;
  const { mutate: write_order } = order;
  const { mutateAsync: write_added } = added;
  const { mutateAsync: write_completed } = completed;
  const { mutateAsync: write_breakdown } = breakdown;
  const { mutateAsync: write_estimate } = estimate;
  const { mutateAsync: write_plan } = plan;
  const { mutate: write_timing } = timing;

  const reload_tasks = useCallback(() => client.invalidateQueries({ queryKey: keys.tasks }), [client, keys]);
  const reload_tasks_and_activity = useCallback(
    async () => {
      await Promise.all([client.invalidateQueries({ queryKey: keys.tasks }), client.invalidateQueries({ queryKey: keys.activity })]);
    },
    [client, keys],
  );
  const update = useCallback(
    (task_id: number, patch: TaskPatch) => {
      const written = update_task(task_id, patch);
      show_edit<TaskRecord[]>(client, keys.tasks, (tasks) =>
        tasks.map((task) => (task.id === task_id ? ({ ...task, ...patch } as TaskRecord) : task)),
      );
      set_page_error(null);
      return write_task({ written, task_id, patch }).then(
        () => true,
        () => false,
      );
    },
    [write_task, client, keys],
  );

  const apply_fields = useCallback(
    (patch: ProjectPatch) => {
      const written = update_project(project_id, patch);
      show_edit(client, keys.record, merge_record(patch));
      write_fields({ patch, written });
    },
    [write_fields, project_id, client, keys],
  );

  return {
    pageError: page_error?.text ?? null,
    unsaved,
    save_unsaved: useCallback(() => {
      const { tasks, record } = unsaved_now.current;
      set_unsaved((was) => ({ ...was, readSince: false }));
      for (const [task_id, marks] of tasks) {
        const patch = Object.fromEntries([...marks].filter(([column]) => column !== "deleted")) as TaskPatch;
        if (Object.keys(patch).length > 0) void update(task_id, patch);
      }
      if (record.size > 0) apply_fields(Object.fromEntries(record) as ProjectPatch);
    }, [update, apply_fields]),
    discard_unsaved: useCallback(() => {
      unsaved_now.current = NOTHING_UNSAVED;
      set_unsaved(NOTHING_UNSAVED);
      set_page_error(null);
      for (const key of [keys.record, keys.tasks]) void client.invalidateQueries({ queryKey: key });
    }, [client, keys]),
    apply_project_fields: apply_fields,
    save_live_url: useCallback(
      async (url: string | null) => {
        await write_live_url(url);
      },
      [write_live_url],
    ),
    sync_projectbase: copy_projectbase,
    add_task: useCallback(
      async (title: string, parent_id: number | null) => {
        await write_added({ title, parent_id });
      },
      [write_added],
    ),
    update_task: update,
    delete_task: useCallback(
      (task_id: number) => {
        const shown = client.getQueryData<TaskRecord[]>(keys.tasks) ?? [];
        const gone = task_tree_ids(shown, task_id);
        // The deleted task first, as the mark of a refused delete goes on it.
        const rows = shown.filter((task) => gone.has(task.id)).sort((a, b) => Number(b.id === task_id) - Number(a.id === task_id));
        // This page's timer on one of the tasks stops at the delete's moment, so what an undo
        // brings back is a stopped entry with its minutes.
        const removed_at = new Date().toISOString();
        const { running, stop } = timer_now.current;
        const stopped = running && gone.has(running.task_id) ? stop(removed_at) : Promise.resolve();
        const removed = stopped.then(() => remove_task(task_id, removed_at));
        show_edit<TaskRecord[]>(client, keys.tasks, (tasks) => tasks.filter((task) => !gone.has(task.id)));
        set_page_error(null);
        set_removal_notice(null);
        write_removal({ removed, rows });
      },
      [write_removal, client, keys],
    ),
    removalNotice: removal_notice,
    undo_delete: useCallback(async () => {
      if (removal_notice?.kind !== "offer") return null;
      const { removed } = removal_notice;
      set_removal_notice({ kind: "restoring", removed });
      try {
        await write_restore(removed);
      } catch (reason) {
        set_removal_notice(
          reason instanceof RestoreUnanswered
            ? { kind: "offer", removed, unanswered: { text: reason.text, at: Date.now() } }
            : { kind: "failed", text: error_text(reason) },
        );
        return null;
      }
      set_removal_notice(null);
      return Number(removed.tasks[0].id);
    }, [removal_notice, write_restore]),
    dismiss_removal_notice: useCallback(() => set_removal_notice(null), []),
    reorder: useCallback(
      (ids: number[]) => {
        const written = reorder_tasks(ids);
        const position = new Map(ids.map((task_id, index) => [task_id, index]));
        show_edit<TaskRecord[]>(client, keys.tasks, (tasks) =>
          tasks.map((task) => (position.has(task.id) ? { ...task, display_order: position.get(task.id)! } : task)),
        );
        set_page_error(null);
        write_order({ written });
      },
      [write_order, client, keys],
    ),
    complete_task: useCallback(
      async (task_id: number) => {
        await write_completed(task_id);
      },
      [write_completed],
    ),
    start_timer: useCallback(
      (task: TaskRecord) => {
        set_page_error(null);
        write_timing(task);
      },
      [write_timing],
    ),
    stop_timer: useCallback(() => {
      set_page_error(null);
      write_timing(null);
    }, [write_timing]),
    accept_breakdown: useCallback(
      async (parent: TaskRecord, drafts: SubtaskDraft[]) => {
        await write_breakdown({ parent, drafts });
      },
      [write_breakdown],
    ),
    accept_estimate: useCallback(
      async (task: TaskRecord, estimate: TaskEstimate) => {
        await write_estimate({ task, estimate });
      },
      [write_estimate],
    ),
    import_plan: useCallback(
      async (intent: string, steps: SessionPlanStep[]) => {
        await write_plan({ intent, steps });
      },
      [write_plan],
    ),
    reload_tasks,
    reload_tasks_and_activity,
    reload_page: useCallback(async () => {
      set_page_error(null);
      const reads = [keys.record, keys.tasks, keys.activity, keys.briefing];
      await Promise.all(reads.map((key) => client.invalidateQueries({ queryKey: key })));
      const record = client.getQueryData<ProjectRecord | null>(keys.record);
      if (!record) return;
      copy_projectbase(record);
      await Promise.all([
        client.invalidateQueries({ queryKey: folder_keys.projectbase(record.path) }),
        client.invalidateQueries({ queryKey: folder_keys.icon(record.path) }),
      ]);
    }, [client, keys, copy_projectbase]),
    read_afresh_page: useCallback(() => {
      void read_afresh(client, keys.record);
      void read_afresh(client, keys.tasks);
    }, [client, keys]),
    briefing_stored: useCallback(() => {
      for (const key of [keys.record, keys.briefing, keys.activity]) void client.invalidateQueries({ queryKey: key });
    }, [client, keys]),
    onboarding_wrote: useCallback(
      (fields: ProjectPatch) => {
        if ("current_focus" in fields) stamp_focus_updated(project_id);
        const path = client.getQueryData<ProjectRecord | null>(keys.record)?.path;
        if (path !== undefined) void client.invalidateQueries({ queryKey: folder_keys.projectbase(path) });
        for (const key of [keys.record, keys.activity]) void client.invalidateQueries({ queryKey: key });
      },
      [client, keys, project_id],
    ),
  };
}

import { memo, useCallback, useMemo, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import type { ProjectRecord, TaskRecord } from "../../../data/records";
import { deferred_tasks_query } from "../../../data/queries";
import { Button } from "../../../kit/button";
import { error_text } from "../../../kit/format";
import { join_class_names } from "../../../kit/class_names";
import { count_of } from "../../../kit/words";
import { UserText } from "../../../kit/user_text";
import { focus_after_item_leaves } from "../../../kit/focus";
import { copy_text } from "../../../ai/clipboard";
import { open_in_vscode } from "../../../intake/open_in_vscode";
import { defer_task, rank_next_actions, restore_task } from "../../../review/session_state";
import { DerivedFromTasks, with_replacements, type TaskDerivation } from "../task_edits";

export interface NextActionQueueProps {
  project: ProjectRecord;
  tasks: TaskRecord[];
  onSelectTask: (task_id: number) => void;
  onCompleteTask: (task_id: number) => Promise<void>;
}

const QUEUE_LENGTH = 3;

/** The text a coding assistant gets for one task. */
export function task_instructions(project: Pick<ProjectRecord, "name" | "path" | "current_focus">, task: Pick<TaskRecord, "title" | "description">): string {
  const focus = project.current_focus && project.current_focus.trim() !== "" ? project.current_focus : "Not set";
  return [
    `Project: ${project.name}`,
    `Folder: ${project.path}`,
    `Current focus: ${focus}`,
    "",
    `Task: ${task.title}`,
    // A task without a description adds no empty line of its own.
    ...(task.description && task.description.trim() !== "" ? [task.description] : []),
    "",
    "Inspect the current code before making changes. Verify the result and report what changed and what remains unverified.",
  ].join("\n");
}

/** The ranked tasks and those deferred or blocked; an edit that leaves what they are
 * ranked and sorted by alone keeps both lists' order and puts the edited tasks in place. */
export const QUEUE_LISTS: TaskDerivation<{ ranked: TaskRecord[]; later: TaskRecord[] }, [readonly number[]]> = {
  fields: ["id", "parent_task_id", "status", "priority", "due_date", "display_order"],
  derive: (tasks, deferred) => {
    const deferred_set = new Set(deferred);
    return {
      ranked: rank_next_actions(tasks, deferred),
      later: tasks.filter(
        (task) =>
          task.status === "blocked" || (deferred_set.has(task.id) && task.status !== "done" && task.status !== "abandoned"),
      ),
    };
  },
  follow: ({ ranked, later }, replaced) => ({ ranked: with_replacements(ranked, replaced), later: with_replacements(later, replaced) }),
};
const NOT_LOADED: readonly number[] = [];

/** The buttons of a queued task that take the focus when a task before it leaves. */
const QUEUE_ACTIONS = "[data-queue-action]";

const rank_label = (index: number) => (index === 0 ? "NOW" : String(index + 1).padStart(2, "0"));

/** "Your next 3 actions": the best-ranked open tasks, with what can be done to them. */
export const NextActionQueue = memo(function NextActionQueue({ project, tasks, onSelectTask, onCompleteTask }: NextActionQueueProps) {
  const client = useQueryClient();
  const project_id = project.id;
  const deferred_read = useQuery(deferred_tasks_query(project_id));
  const deferred = deferred_read.data ?? null;
  // A retry shows the loading line until the ids are read.
  const load_error =
    deferred_read.isError && !deferred_read.isFetching ? `Could not update the queue: ${error_text(deferred_read.error)}` : null;
  const [error, set_error] = useState<string | null>(null);
  const [status, set_status] = useState<string | null>(null);
  const [running, set_running] = useState<{ task_id: number; action: string } | null>(null);

  // Read again after a change; a failed read fails the action that asked.
  const load = useCallback(
    () => client.invalidateQueries({ queryKey: deferred_tasks_query(project_id).queryKey }, { throwOnError: true }),
    [client, project_id],
  );

  const [queue_of] = useState(() => new DerivedFromTasks(QUEUE_LISTS));
  const { ranked, later } = useMemo(() => queue_of.get(tasks, deferred ?? NOT_LOADED), [queue_of, tasks, deferred]);
  const deferred_set = useMemo(() => new Set(deferred ?? []), [deferred]);

  // One action at a time: the flag is set as an action starts, before the buttons show it.
  const action_running = useRef(false);
  // A failure is said as the queue's own unless the action says what failed itself.
  const run = useCallback(async (task_id: number, action: string, work: () => Promise<string | null>, says_what_failed = false) => {
    if (action_running.current) return;
    action_running.current = true;
    set_running({ task_id, action });
    set_error(null);
    set_status(null);
    try {
      set_status(await work());
    } catch (reason) {
      set_error(says_what_failed ? error_text(reason) : `Could not update the queue: ${error_text(reason)}`);
    } finally {
      action_running.current = false;
      set_running(null);
    }
  }, []);

  const start_in_editor = (task: TaskRecord) =>
    run(
      task.id,
      "start",
      async () => {
        await open_in_vscode(project.path);
        return "Project opened in VS Code. Copy instructions to take this task with you.";
      },
      // The editor's launcher names what could not be started; the queue itself is unchanged.
      true,
    );
  const copy_instructions = (task_id: number) =>
    run(task_id, "copy", async () => {
      const task = tasks.find((row) => row.id === task_id);
      if (!task) throw new Error("Task is no longer available.");
      if (!(await copy_text(task_instructions(project, task)))) throw new Error("The clipboard did not take the text.");
      return "Task instructions copied. Paste them into your editor or coding assistant.";
    });
  // A task that leaves the queue hands the focus to the one that moves up into its place,
  // else to the one before it, else to the heading.
  const heading = useRef<HTMLHeadingElement>(null);
  const hand_on_focus = (event: { currentTarget: Element }) =>
    focus_after_item_leaves(event.currentTarget.closest("li"), QUEUE_ACTIONS, () => heading.current);
  const mark_done = (task_id: number) =>
    run(task_id, "done", async () => {
      await onCompleteTask(task_id);
      return null;
    });
  const set_later = (task_id: number) =>
    run(task_id, "later", async () => {
      await defer_task(task_id);
      await load();
      return null;
    });
  const bring_back = useCallback(
    (task_id: number) =>
      void run(task_id, "back", async () => {
        await restore_task(task_id);
        await load();
        return null;
      }),
    [run, load],
  );

  const queue = ranked.slice(0, QUEUE_LENGTH);
  const busy = running !== null;
  return (
    <section aria-label="Next action queue" className="space-y-3">
      <div>
        <h3 ref={heading} tabIndex={-1} className="rounded-sm text-sm font-semibold outline-none focus-visible:ring-2 focus-visible:ring-ring">
          Your next 3 actions
        </h3>
        <p className="text-xs text-muted-foreground">In progress first, then priority and due date.</p>
      </div>
      {status ? (
        <p role="status" className="text-xs text-emerald-700 dark:text-emerald-400">
          {status}
        </p>
      ) : null}
      {error ? (
        <p role="alert" className="text-xs text-destructive">
          {error}
        </p>
      ) : null}
      {deferred === null ? (
        load_error ? (
          <div className="space-y-2">
            <p role="alert" className="text-xs text-destructive">
              {load_error}
            </p>
            <Button variant="outline" size="sm" onClick={() => void deferred_read.refetch()}>
              Retry queue
            </Button>
          </div>
        ) : (
          <p className="text-sm text-muted-foreground">Loading your queue…</p>
        )
      ) : queue.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          No ready tasks. Add one in Tasks, approve a proposal below, or bring back a deferred item.
        </p>
      ) : (
        <ol className="space-y-2">
          {queue.map((task, index) => (
            <li
              key={task.id}
              className={join_class_names(
                "rounded-md border p-3",
                index === 0 ? "border-primary/30 bg-primary/5" : "border-border",
              )}
            >
              <div className="flex items-baseline gap-2">
                <span className="shrink-0 font-mono text-[11px] font-semibold text-muted-foreground">{rank_label(index)}</span>
                <div className="min-w-0 flex-1">
                  {/* A title of any length keeps the card a few lines high; the whole title is its tooltip. */}
                  <UserText
                    as="p"
                    title={task.title}
                    className={join_class_names("break-words font-medium", index === 0 ? "line-clamp-3 text-base" : "line-clamp-2 text-sm")}
                  >
                    {task.title}
                  </UserText>
                  <p className="text-xs text-muted-foreground">
                    {task.status === "in_progress" ? "In progress" : `${task.priority} priority`}
                    {task.due_date ? ` · due ${task.due_date}` : ""}
                  </p>
                </div>
              </div>
              {index === 0 && task.description ? (
                <details className="mt-2 text-xs">
                  <summary className="cursor-pointer text-muted-foreground hover:text-foreground">Task instructions</summary>
                  <UserText as="p" className="mt-1 whitespace-pre-wrap break-words">
                    {task.description}
                  </UserText>
                </details>
              ) : null}
              <div className="mt-2 flex flex-wrap items-center gap-1.5">
                <Button data-queue-action size="sm" variant={index === 0 ? "default" : "outline"} busy={busy} onClick={() => void start_in_editor(task)}>
                  {running?.task_id === task.id && running.action === "start" ? "Working…" : "Start in VS Code"}
                </Button>
                <Button
                  data-queue-action
                  size="sm"
                  variant="outline"
                  busy={busy}
                  onClick={(event) => {
                    hand_on_focus(event);
                    void mark_done(task.id);
                  }}
                >
                  Mark done
                </Button>
                <Button
                  data-queue-action
                  size="sm"
                  variant="ghost"
                  busy={busy}
                  onClick={(event) => {
                    hand_on_focus(event);
                    void set_later(task.id);
                  }}
                >
                  Later
                </Button>
                <details className="relative">
                  <summary
                    aria-label={`More actions for ${task.title}`}
                    className="cursor-pointer list-none rounded-md px-2 py-1 text-xs text-muted-foreground hover:bg-accent hover:text-foreground"
                  >
                    More
                  </summary>
                  <div className="mt-1 flex flex-wrap gap-1.5">
                    <Button size="sm" variant="ghost" busy={busy} onClick={() => onSelectTask(task.id)}>
                      Open task
                    </Button>
                    <Button size="sm" variant="ghost" busy={busy} onClick={() => void copy_instructions(task.id)}>
                      Copy instructions
                    </Button>
                  </div>
                </details>
              </div>
            </li>
          ))}
        </ol>
      )}
      {deferred !== null && ranked.length > QUEUE_LENGTH ? (
        <p className="text-xs text-muted-foreground">
          {count_of(ranked.length - QUEUE_LENGTH, "more ready task")} will move up as you finish or defer these.
        </p>
      ) : null}
      {deferred !== null && later.length > 0 ? (
        <details className="text-sm">
          <summary className="cursor-pointer text-xs font-medium text-muted-foreground hover:text-foreground">
            Later &amp; blocked ({later.length})
          </summary>
          <ul className="mt-2 space-y-1">
            {later.map((task) => (
              <LaterItem
                key={task.id}
                task={task}
                deferred={deferred_set.has(task.id)}
                busy={busy}
                onSelectTask={onSelectTask}
                onBringBack={bring_back}
              />
            ))}
          </ul>
        </details>
      ) : null}
    </section>
  );
});

interface LaterItemProps {
  task: TaskRecord;
  deferred: boolean;
  busy: boolean;
  onSelectTask: (task_id: number) => void;
  onBringBack: (task_id: number) => void;
}

/** One line of "Later & blocked"; it re-renders only when its own task or the busy state changes. */
const LaterItem = memo(function LaterItem({ task, deferred, busy, onSelectTask, onBringBack }: LaterItemProps) {
  return (
    <li className="flex flex-wrap items-center gap-2">
      <span className="line-clamp-2 min-w-0 flex-1 break-words text-sm" title={task.title}>
        <UserText>{task.title}</UserText> · {task.status === "blocked" ? "Blocked" : "Deferred"}
      </span>
      <Button size="sm" variant="ghost" busy={busy} onClick={() => onSelectTask(task.id)}>
        Open task
      </Button>
      {deferred ? (
        <Button size="sm" variant="ghost" busy={busy} onClick={() => onBringBack(task.id)}>
          Bring back
        </Button>
      ) : null}
    </li>
  );
});

import { memo, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode, type RefObject, type SyntheticEvent } from "react";
import { Clock, Play, Square, Trash2 } from "lucide-react";
import type { TaskRecord } from "../../../data/records";
import type { TaskPatch } from "../../../data/tasks";
import { BUCKET_MINUTES } from "../../../data/time_log";
import { format_minutes } from "../../../kit/format";
import { InlineEdit } from "../../../kit/inline_edit";
import { join_class_names } from "../../../kit/class_names";
import { date_refusal_text, FIRST_DATE, LAST_DATE, read_date_entry } from "../../../kit/dates";
import { DueChip, PriorityDot, TaskStatusIcon } from "../../tasks/task_marks";
import { TaskNotSaved } from "../unsaved_marks";
import {
  BUCKET_LABELS,
  ESTIMATE_BUCKETS,
  STATUS_LABELS,
  TASK_PRIORITIES,
  TASK_STATUSES,
  type EstimateBucket,
  type TaskPriority,
  type TaskStatus,
} from "../../../kit/vocabulary";

export const PRIORITY_CHIP_CLASSES: Record<TaskPriority, string> = {
  low: "border-slate-200 bg-slate-50 text-slate-700 dark:border-slate-700 dark:bg-slate-900 dark:text-slate-300",
  medium: "border-amber-200 bg-amber-50 text-amber-800 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-300",
  high: "border-rose-200 bg-rose-50 text-rose-700 dark:border-rose-800 dark:bg-rose-950 dark:text-rose-300",
};

export const STATUS_STRIPE_CLASSES: Record<TaskStatus, string> = {
  todo: "bg-slate-300 dark:bg-slate-600",
  in_progress: "bg-blue-500",
  blocked: "bg-rose-500",
  done: "bg-emerald-500/70",
  abandoned: "bg-zinc-300/60 dark:bg-zinc-700/60",
};


/** The estimate of a task in minutes: its own minutes, else its bucket's, else none. */
export function task_estimate(task: Pick<TaskRecord, "estimated_minutes" | "estimated_bucket">): number | null {
  if (task.estimated_minutes !== null && task.estimated_minutes !== undefined) return task.estimated_minutes;
  if (task.estimated_bucket) return BUCKET_MINUTES[task.estimated_bucket] ?? null;
  return null;
}

export function LoggedTimeChip({ task }: { task: TaskRecord }) {
  const logged = task.actual_minutes;
  if (logged === null || logged === undefined || !(logged > 0)) return null;
  const estimate = task_estimate(task);
  const over = estimate !== null && logged > estimate;
  const title =
    estimate !== null
      ? `Logged ${format_minutes(logged)} (estimate ${format_minutes(estimate)})`
      : `Logged: ${format_minutes(logged)}`;
  return (
    <span
      title={title}
      className={join_class_names(
        "inline-flex h-6 shrink-0 items-center gap-1 rounded-md border px-1.5 font-mono text-[11px] tabular-nums",
        over
          ? "border-rose-300/70 bg-rose-500/10 text-rose-700 dark:border-rose-500/40 dark:text-rose-300"
          : "border-border bg-muted/50 text-muted-foreground",
      )}
    >
      <Clock className="h-3 w-3" aria-hidden="true" />
      {format_minutes(logged)}
    </span>
  );
}

const stop = (event: MouseEvent) => event.stopPropagation();

const SELECT_CLASSES =
  "h-6 cursor-pointer rounded-md border border-border bg-background px-1 text-[11px] text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

export interface TaskRowProps {
  task: TaskRecord;
  onUpdate: (id: number, fields: TaskPatch) => void;
  onDelete: (id: number) => void;
  leading?: ReactNode;
  trailing?: ReactNode;
  subtaskCount?: { done: number; total: number };
  isTimerRunning?: boolean;
  onStartTimer?: (task: TaskRecord) => void;
  onStopTimer?: (task: TaskRecord) => void;
}

/** One task's line: done box, status, priority, title, count; then its fields; then its buttons. */
export const TaskRow = memo(function TaskRow({
  task,
  onUpdate,
  onDelete,
  leading,
  trailing,
  subtaskCount,
  isTimerRunning = false,
  onStartTimer,
  onStopTimer,
}: TaskRowProps) {
  const done = task.status === "done";
  const has_timer = onStartTimer !== undefined || onStopTimer !== undefined;
  const timer_focus = useRef(false);
  return (
    <div className="flex items-start gap-2 py-2 pl-3 pr-2">
      {leading}
      <input
        type="checkbox"
        checked={done}
        aria-label={done ? "Mark not done" : "Mark done"}
        onClick={stop}
        onChange={(event) => onUpdate(task.id, { status: event.target.checked ? "done" : "todo" })}
        className="done-box mt-1.5 h-4 w-4 shrink-0 cursor-pointer"
      />
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-2">
          <TaskStatusIcon status={task.status} title={STATUS_LABELS[task.status] ?? task.status} />
          <PriorityDot priority={task.priority} />
          <div className="min-w-0 flex-1">
            <InlineTitle task={task} onUpdate={onUpdate} />
          </div>
          <TaskNotSaved taskId={task.id} />
          {subtaskCount && subtaskCount.total > 0 ? (
            <span className="shrink-0 rounded-full bg-muted px-1.5 py-0.5 font-mono text-[10px] tabular-nums text-muted-foreground" title="Sub-tasks done">
              {subtaskCount.done}/{subtaskCount.total}
            </span>
          ) : null}
        </div>
        <div className="mt-1 flex flex-wrap items-center gap-1.5">
          <select
            aria-label="Priority"
            value={task.priority}
            onClick={stop}
            onChange={(event) => onUpdate(task.id, { priority: event.target.value })}
            className={join_class_names(SELECT_CLASSES, PRIORITY_CHIP_CLASSES[task.priority])}
          >
            {TASK_PRIORITIES.map((priority) => (
              <option key={priority} value={priority}>
                {priority}
              </option>
            ))}
          </select>
          <select
            aria-label="Estimated effort"
            value={task.estimated_bucket ?? ""}
            onClick={stop}
            onChange={(event) => onUpdate(task.id, { estimated_bucket: event.target.value === "" ? null : (event.target.value as EstimateBucket) })}
            title={task.estimated_bucket ? `Estimated effort: ${BUCKET_LABELS[task.estimated_bucket]}` : "Estimated effort: none yet"}
            className={join_class_names(SELECT_CLASSES, !task.estimated_bucket && "text-foreground/70")}
          >
            <option value="">est…</option>
            {ESTIMATE_BUCKETS.map((bucket) => (
              <option key={bucket} value={bucket}>
                {BUCKET_LABELS[bucket]}
              </option>
            ))}
          </select>
          <DueDateInput task={task} onUpdate={onUpdate} />
          <select
            aria-label="Status"
            value={task.status}
            onClick={stop}
            onChange={(event) => onUpdate(task.id, { status: event.target.value })}
            className={SELECT_CLASSES}
          >
            {TASK_STATUSES.map((status) => (
              <option key={status} value={status}>
                {STATUS_LABELS[status]}
              </option>
            ))}
          </select>
          <LoggedTimeChip task={task} />
        </div>
      </div>
      {trailing}
      {has_timer ? (
        // A new button for each state: a tooltip shown for one is never left on the other.
        <TimerButton
          key={isTimerRunning ? "stop" : "start"}
          label={isTimerRunning ? "Stop timer" : "Start timer"}
          focusCarrierRef={timer_focus}
          onClick={(event) => {
            event.stopPropagation();
            if (isTimerRunning) onStopTimer?.(task);
            else onStartTimer?.(task);
          }}
          className={join_class_names(
            "inline-flex h-8 w-8 shrink-0 cursor-pointer items-center justify-center rounded-md transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
            isTimerRunning
              ? "bg-emerald-500/15 text-emerald-700 hover:bg-emerald-500/25 dark:text-emerald-300"
              : "text-muted-foreground hover:bg-accent hover:text-accent-foreground",
          )}
        >
          {isTimerRunning ? (
            <Square className="h-3.5 w-3.5 fill-current" aria-hidden="true" />
          ) : (
            <Play className="h-4 w-4" aria-hidden="true" />
          )}
        </TimerButton>
      ) : null}
      <button
        type="button"
        aria-label="Delete task"
        title="Delete task"
        onClick={(event) => {
          event.stopPropagation();
          onDelete(task.id);
        }}
        className="inline-flex h-8 w-8 shrink-0 cursor-pointer items-center justify-center rounded-md text-muted-foreground transition-colors hover:bg-rose-500/10 hover:text-rose-600 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring dark:hover:text-rose-400"
      >
        <Trash2 className="h-4 w-4" aria-hidden="true" />
      </button>
    </div>
  );
});

/** The row's timer button. `focusCarrierRef` is set while the button of the timer's other
 * state had the focus when it was pressed: this one takes it over as it appears. */
function TimerButton({
  label,
  focusCarrierRef,
  onClick,
  className,
  children,
}: {
  label: string;
  focusCarrierRef: RefObject<boolean>;
  onClick: (event: MouseEvent<HTMLButtonElement>) => void;
  className: string;
  children: ReactNode;
}) {
  const button = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    if (focusCarrierRef.current && (document.activeElement === document.body || document.activeElement === null)) button.current?.focus();
    focusCarrierRef.current = false;
  }, [focusCarrierRef]);
  return (
    <button
      ref={button}
      type="button"
      aria-label={label}
      title={label}
      onClick={(event) => {
        focusCarrierRef.current = event.currentTarget === document.activeElement;
        onClick(event);
      }}
      className={className}
    >
      {children}
    </button>
  );
}

/** The due date. A date picked from the calendar, pasted or cleared is saved at once; a
 * typed one when the user leaves the field or presses Enter, so that the days and months a
 * date passes through while it is typed (02/15 on the way to 02/30) are never saved. A date
 * from 1970 to 9999 is saved; anything else stays in the field to be corrected and is not
 * saved, and a sentence beside it says so and what is stored. */
function DueDateInput({ task, onUpdate }: { task: TaskRecord; onUpdate: TaskRowProps["onUpdate"] }) {
  // What the field holds while it differs from the stored date; null while it shows that.
  const [draft, set_draft] = useState<string | null>(null);
  const [refusal, set_refusal] = useState<string | null>(null);
  // Keys went into the field since it last saved: its changes wait for the user to leave it.
  const typing = useRef(false);
  const message_id = useId();
  const stored = task.due_date;
  const what_stays = stored ? `the due date stays ${stored}` : "no due date is set";

  const judge = (event: SyntheticEvent<HTMLInputElement>, commit: boolean) => {
    const input = event.currentTarget;
    const entry = read_date_entry(input.value, input.validity.badInput);
    if (!commit) {
      set_draft(input.value);
      // A sentence already shown follows what the field holds.
      if (refusal !== null) set_refusal(entry.kind === "refused" ? date_refusal_text(entry.reason, what_stays) : null);
      return;
    }
    typing.current = false;
    if (entry.kind === "refused") {
      set_draft(input.value);
      set_refusal(date_refusal_text(entry.reason, what_stays));
      return;
    }
    set_draft(null);
    set_refusal(null);
    const date = entry.kind === "date" ? entry.date : null;
    if (date !== (stored ?? null)) onUpdate(task.id, { due_date: date });
  };

  return (
    <>
      <input
        type="date"
        aria-label="Due date"
        min={FIRST_DATE}
        max={LAST_DATE}
        value={draft ?? stored ?? ""}
        aria-invalid={refusal !== null}
        aria-describedby={refusal !== null ? message_id : undefined}
        onClick={stop}
        onChange={(event) => judge(event, !typing.current)}
        onBlur={(event) => {
          if (typing.current || draft !== null) judge(event, true);
        }}
        onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
          if (event.key === "Enter") judge(event, true);
          else if (event.key.length === 1 || event.key === "Backspace" || event.key === "Delete" || event.key === "ArrowUp" || event.key === "ArrowDown") {
            typing.current = true;
          }
        }}
        className={join_class_names(
          SELECT_CLASSES,
          "px-1.5 tabular-nums dark:[color-scheme:dark]",
          !stored && draft === null && "text-muted-foreground",
          refusal !== null && "border-destructive",
        )}
      />
      {/* How near the date is, as on the all-tasks page; a finished task is due no more. */}
      {task.status !== "done" && task.status !== "abandoned" ? <DueChip due={stored} className="text-[11px]" /> : null}
      {refusal !== null ? (
        <span id={message_id} role="alert" className="text-[11px] text-destructive">
          {refusal}
        </span>
      ) : null}
    </>
  );
}

function InlineTitle({ task, onUpdate }: { task: TaskRecord; onUpdate: TaskRowProps["onUpdate"] }) {
  return (
    <InlineEdit
      value={task.title}
      placeholder="Untitled task"
      ariaLabel="Task title"
      onSave={(value) => onUpdate(task.id, { title: value ?? "Untitled task" })}
      className={join_class_names(
        "truncate whitespace-nowrap px-1 py-0.5 text-sm font-medium hover:bg-accent/60",
        task.status === "done" && "text-muted-foreground line-through",
      )}
      // As tall as the title it replaces, so the row keeps its height.
      inputClassName="h-6 px-1"
    />
  );
}

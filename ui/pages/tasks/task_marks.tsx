import { Calendar, Circle, CircleCheck, CircleDashed, CircleDot, CircleX, type LucideIcon } from "lucide-react";
import { join_class_names } from "../../kit/class_names";
import type { TaskStatus } from "../../kit/vocabulary";
import { due_label, type DueTone } from "./open_task_order";

// The marks a task wears on both task screens, the project's Tasks tab and the all-tasks
// page, kept here once so the two screens draw a task alike.

/** One icon per status, the same on every screen. */
export const TASK_STATUS_ICONS: Record<TaskStatus, { icon: LucideIcon; label: string; className: string }> = {
  done: { icon: CircleCheck, label: "done", className: "text-emerald-600 dark:text-emerald-400" },
  in_progress: { icon: CircleDot, label: "in progress", className: "text-blue-600 dark:text-blue-400" },
  blocked: { icon: CircleDashed, label: "blocked", className: "text-rose-600 dark:text-rose-400" },
  abandoned: { icon: CircleX, label: "abandoned", className: "text-muted-foreground/50" },
  todo: { icon: Circle, label: "todo", className: "text-muted-foreground/60" },
};

/** The status's icon with its label for assistive technology; an unknown status reads as todo. */
export function TaskStatusIcon({ status, title }: { status: string; title?: string }) {
  const { icon: Icon, label, className } = TASK_STATUS_ICONS[status as TaskStatus] ?? TASK_STATUS_ICONS.todo;
  return (
    <span role="img" aria-label={label} title={title} className={join_class_names("inline-flex shrink-0", className)}>
      <Icon className="h-4 w-4" aria-hidden="true" />
    </span>
  );
}

const PRIORITY_DOT_CLASSES: Partial<Record<string, string>> = { high: "bg-rose-500", medium: "bg-amber-500" };

/** A dot for high and medium priority; low priority keeps the dot's place empty, so titles
 * line up from row to row. */
export function PriorityDot({ priority }: { priority: string }) {
  const dot = PRIORITY_DOT_CLASSES[priority];
  if (!dot) return <span aria-hidden="true" className="h-2 w-2 shrink-0" />;
  return <span className={join_class_names("h-2 w-2 shrink-0 rounded-full", dot)} title={`${priority} priority`} />;
}

const DUE_TONES: Record<DueTone, string> = {
  overdue: "text-rose-600 dark:text-rose-400",
  soon: "text-amber-600 dark:text-amber-400",
  later: "text-muted-foreground",
};

/** A calendar icon and the due date's relative label in its tone, the date as tooltip;
 * nothing without a due date. */
export function DueChip({ due, className }: { due: string | null | undefined; className?: string }) {
  const label = due_label(due);
  if (!label) return null;
  return (
    <span
      title={due ?? undefined}
      className={join_class_names("inline-flex items-center gap-1 whitespace-nowrap tabular-nums", DUE_TONES[label.tone], className)}
    >
      <Calendar className="h-3 w-3 shrink-0" aria-hidden="true" />
      {label.text}
    </span>
  );
}

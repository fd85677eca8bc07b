import { memo } from "react";
import type { OpenTaskRow } from "../../data/stats";
import { join_class_names } from "../../kit/class_names";
import { BUCKET_LABELS, type EstimateBucket } from "../../kit/vocabulary";
import { BUCKET_RANK, project_color } from "./open_task_order";
import { DueChip, PriorityDot, TaskStatusIcon } from "./task_marks";

/** An open task's status: blocked, in progress, or else todo. */
export function OpenTaskStatusIcon({ status }: { status: string }) {
  return <TaskStatusIcon status={status === "blocked" || status === "in_progress" ? status : "todo"} />;
}

export function EstimateBars({ bucket }: { bucket: EstimateBucket }) {
  const rank = BUCKET_RANK[bucket] ?? 0;
  const label = BUCKET_LABELS[bucket] ?? bucket;
  return (
    <span role="img" aria-label={`Estimated ${label}`} title={`Estimate: ${label}`} className="inline-flex items-end gap-0.5">
      {[0, 1, 2, 3, 4].map((i) => (
        <span
          key={i}
          className={join_class_names(
            "h-2.5 w-1 rounded-[1px]",
            i < rank ? (rank >= 4 ? "bg-amber-500/80" : "bg-foreground/55") : "bg-foreground/12",
          )}
        />
      ))}
    </span>
  );
}

export interface OpenTaskListItemProps {
  task: OpenTaskRow;
  navigate: (path: string) => void;
  flat?: boolean;
}

/** One open task: status, priority, title and description, estimate, due date and,
 * outside a project group, its project. */
export const OpenTaskListItem = memo(function OpenTaskListItem({ task, navigate, flat = false }: OpenTaskListItemProps) {
  const colour = project_color(task);
  const open = () => navigate(`/projects/${task.project_id}?task=${task.id}`);
  return (
    <div
      data-task-id={task.id}
      className={join_class_names(
        "relative flex items-center gap-3 overflow-hidden rounded-md border bg-card/40 py-2 pl-4 pr-3 transition-colors hover:border-ring/40",
        task.status === "blocked" ? "border-rose-500/30" : "border-border",
      )}
    >
      <span aria-hidden="true" className="absolute inset-y-0 left-0 w-[3px]" style={{ backgroundColor: colour }} />
      <OpenTaskStatusIcon status={task.status} />
      <button type="button" onClick={open} className="min-w-0 flex-1 cursor-pointer rounded-sm text-left focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring">
        <span className="flex min-w-0 items-center gap-2">
          <PriorityDot priority={task.priority} />
          <span dir="auto" title={task.title} className="truncate text-sm font-medium">
            {task.title}
          </span>
        </span>
        {/* Under the title, past the priority dot's place. */}
        {task.description ? (
          <span dir="auto" className="mt-0.5 line-clamp-1 pl-4 text-xs text-muted-foreground">
            {task.description}
          </span>
        ) : null}
      </button>
      {/* Fixed slots, so estimates, due dates and projects line up from row to row. */}
      <div className="flex shrink-0 items-center gap-3 text-[11px]">
        <span className="flex w-7 justify-end">{task.estimated_bucket ? <EstimateBars bucket={task.estimated_bucket} /> : null}</span>
        <span className="flex w-[5.5rem]">
          <DueChip due={task.due_date} />
        </span>
        {flat ? null : (
          <span className="flex w-[140px] justify-end">
            <button
              type="button"
              onClick={open}
              title={`Open ${task.project_name}`}
              className="inline-flex max-w-[140px] cursor-pointer items-center gap-1.5 rounded-full border px-2 py-0.5 text-muted-foreground transition-colors hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              style={{ borderColor: colour_with_alpha(colour) }}
            >
              <span aria-hidden="true" className="h-1.5 w-1.5 shrink-0 rounded-full" style={{ backgroundColor: colour }} />
              <span dir="auto" className="truncate">
                {task.project_name}
              </span>
            </button>
          </span>
        )}
      </div>
    </div>
  );
});

/** The colour at one third opacity (alpha 0x55): appended to a six-digit hex colour,
 * mixed with transparency for any other CSS colour. */
function colour_with_alpha(colour: string): string {
  if (/^#[0-9a-f]{6}$/i.test(colour)) return `${colour}55`;
  return `color-mix(in srgb, ${colour} 33%, transparent)`;
}

import { useEffect, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Undo2, X } from "lucide-react";
import { removed_minutes, type RemovedTasks } from "../../../data/task_removal";
import { core_answers_query } from "../../../data/queries";
import { shortcut_cap } from "../../../bridge/platform";
import { Button } from "../../../kit/button";
import { format_minutes } from "../../../kit/format";
import { count_of } from "../../../kit/words";
import type { RemovalNotice } from "../use_project_writes";

/** How long a delete can be undone, counted again whenever the pointer or the focus leaves
 * the notice (it never goes while either is on it). */
export const UNDO_OFFER_MS = 8000;

/** How often an undo the core did not answer asks whether it answers again. */
export const CORE_PROBE_MS = 2000;

const UNDO_KEY = "Z";

function title_of(removed: RemovedTasks): string {
  return String(removed.tasks[0]?.title ?? "") || "Untitled task";
}

/** "Deleted “Ship it” with 2 sub-tasks and 1h 30m of logged time." */
export function removal_text(removed: RemovedTasks): string {
  const subtasks = removed.tasks.length - 1;
  const minutes = removed_minutes(removed);
  const parts = [
    subtasks > 0 ? count_of(subtasks, "sub-task") : null,
    minutes > 0 ? `${format_minutes(minutes)} of logged time` : null,
  ].filter((part) => part !== null);
  return `Deleted “${title_of(removed)}”${parts.length > 0 ? ` with ${parts.join(" and ")}` : ""}.`;
}

function in_editable(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || target.closest("input, textarea, select") !== null);
}

/** The notice after a delete, at the foot of the window: what went, with "Undo" (also
 * Ctrl+Z outside a text field) for a while; then, if the undo fails, why. An undo the core
 * did not answer is still offered, with that sentence and no end, until the core answers
 * again; from then it is offered for the while again. Announced politely as a status. */
export function RemovalToast({
  notice,
  active,
  onUndo,
  onDismiss,
}: {
  notice: RemovalNotice | null;
  /** False while the list's tab is hidden: the shortcut then does nothing. */
  active: boolean;
  onUndo: () => void;
  onDismiss: () => void;
}) {
  const [held, set_held] = useState({ pointer: false, focus: false });
  const offered = notice?.kind === "offer";
  const unanswered = notice?.kind === "offer" ? notice.unanswered : undefined;
  // Asked every few seconds from the failed undo on, until it answers.
  const answers = useQuery({
    ...core_answers_query,
    enabled: unanswered !== undefined,
    refetchInterval: (query) => (unanswered !== undefined && query.state.dataUpdatedAt < unanswered.at ? CORE_PROBE_MS : false),
    refetchIntervalInBackground: true,
  });
  const waiting = unanswered !== undefined && answers.dataUpdatedAt < unanswered.at;

  useEffect(() => {
    if (!offered || waiting || held.pointer || held.focus) return;
    const expiry = window.setTimeout(onDismiss, UNDO_OFFER_MS);
    return () => window.clearTimeout(expiry);
  }, [notice, offered, waiting, held, onDismiss]);

  useEffect(() => {
    if (!offered || !active) return;
    const on_key = (event: KeyboardEvent) => {
      if (event.key.toUpperCase() !== UNDO_KEY || !(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
      if (in_editable(event.target)) return;
      event.preventDefault();
      onUndo();
    };
    document.addEventListener("keydown", on_key);
    return () => document.removeEventListener("keydown", on_key);
  }, [offered, active, onUndo]);

  return (
    // The live region is always there, so that what appears in it is announced.
    <div
      role="status"
      className="pointer-events-none fixed inset-x-0 bottom-4 z-40 flex justify-center px-4 lg:pl-56"
      onPointerEnter={() => set_held((was) => ({ ...was, pointer: true }))}
      onPointerLeave={() => set_held((was) => ({ ...was, pointer: false }))}
      onFocus={() => set_held((was) => ({ ...was, focus: true }))}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) set_held((was) => ({ ...was, focus: false }));
      }}
    >
      {notice ? (
        <div className="pointer-events-auto flex max-w-xl items-center gap-2 rounded-lg border border-border bg-card py-1.5 pl-3 pr-1.5 text-sm text-card-foreground shadow-lg">
          {notice.kind === "failed" || waiting ? (
            <span className="min-w-0 text-destructive">{notice.kind === "failed" ? notice.text : unanswered?.text}</span>
          ) : (
            <span className="line-clamp-2 min-w-0 break-words" title={removal_text(notice.removed)}>
              {removal_text(notice.removed)}
            </span>
          )}
          {notice.kind !== "failed" ? (
            <Button
              size="sm"
              variant="outline"
              busy={notice.kind === "restoring"}
              title={`Bring back what was deleted (${shortcut_cap(UNDO_KEY)})`}
              onClick={onUndo}
              className="shrink-0"
            >
              <Undo2 className="h-4 w-4" aria-hidden="true" />
              {notice.kind === "restoring" ? "Undoing…" : "Undo"}
            </Button>
          ) : null}
          <button
            type="button"
            aria-label="Dismiss"
            title="Dismiss"
            onClick={onDismiss}
            className="inline-flex h-8 w-8 shrink-0 cursor-pointer items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-accent-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      ) : null}
    </div>
  );
}

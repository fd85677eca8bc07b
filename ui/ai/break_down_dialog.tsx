import { useEffect, useMemo, useRef, useState } from "react";
import { Loader2, Sparkles } from "lucide-react";
import { Button } from "../kit/button";
import { Input } from "../kit/input";
import { Textarea } from "../kit/textarea";
import { join_class_names } from "../kit/class_names";
import { DialogBody, DialogDescription, DialogFooter, DialogHeader, DialogTitle, ModalDialog } from "../kit/modal_dialog";
import { error_text } from "../kit/format";
import { BUCKET_LABELS, ESTIMATE_BUCKETS, TASK_PRIORITIES } from "../kit/vocabulary";
import { count_of } from "../kit/words";
import type { ProjectRecord, TaskRecord } from "../data/records";
import type { ProjectScan } from "../bridge/commands/scanner";
import { suggest_subtasks } from "./requests/break_down";
import { format_project_lines, format_task_lines } from "./requests/text";
import type { SubtaskSuggestion } from "./payloads";
import { estimate_bucket_or_null, task_priority_or_medium, type SubtaskDraft } from "./task_imports";
import { ErrorBox } from "./parts";
import { useTryAgain } from "./try_again";
import { PREPARING_REQUEST, use_request_sent } from "./use_request_sent";

export interface SubtaskRow {
  selected: boolean;
  title: string;
  description: string;
  priority: string;
  estimated_bucket: string;
  /** What was changed in Claude's suggestion so that the task list can hold it; empty when nothing was. */
  note: string;
}

/** A suggestion as a row: a priority or bucket the task list cannot hold becomes the default
 * (medium, no estimate), and the row says what Claude had suggested. */
export function to_subtask_row(suggestion: SubtaskSuggestion): SubtaskRow {
  const priority = task_priority_or_medium(suggestion.priority);
  const bucket = estimate_bucket_or_null(suggestion.estimated_bucket) ?? "";
  const changes: string[] = [];
  if (suggestion.priority.trim() !== "" && suggestion.priority.trim().toLowerCase() !== priority) {
    changes.push(`priority "${suggestion.priority}", set to medium`);
  }
  if (suggestion.estimated_bucket.trim() !== "" && bucket === "") {
    changes.push(`estimate "${suggestion.estimated_bucket}", set to no estimate`);
  }
  return {
    selected: true,
    title: suggestion.title,
    description: suggestion.description,
    priority,
    estimated_bucket: bucket,
    note: changes.length === 0 ? "" : `Claude suggested ${changes.join(" and ")}.`,
  };
}

/** The rows that will be imported: selected, with a title. */
export function rows_to_import(rows: SubtaskRow[]): SubtaskRow[] {
  return rows.filter((row) => row.selected && row.title.trim() !== "");
}

export function to_subtask_draft(row: SubtaskRow): SubtaskDraft {
  const description = row.description.trim();
  return {
    title: row.title.trim(),
    description: description === "" ? null : description,
    priority: row.priority,
    estimated_bucket: row.estimated_bucket === "" ? null : row.estimated_bucket,
  };
}

export interface BreakDownDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  project: ProjectRecord;
  task: TaskRecord;
  scan?: ProjectScan | null;
  onAccept: (drafts: SubtaskDraft[]) => Promise<void>;
}

/** The rows, and the message of an import that was refused (nothing of it was stored). */
type State = { state: "loading" } | { state: "error"; message: string } | { state: "rows"; rows: SubtaskRow[]; refused?: string };

const SELECT_CLASS =
  "h-8 rounded-md border border-input bg-background px-2 text-xs focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50";

/** Claude's suggested subtasks for a task, to edit and import. */
export function BreakDownDialog({ open, onOpenChange, project, task, scan = null, onAccept }: BreakDownDialogProps) {
  const [state, set_state] = useState<State>({ state: "loading" });
  const sent = use_request_sent(open && state.state === "loading");
  const [importing, set_importing] = useState(false);
  const import_button = useRef<HTMLButtonElement>(null);
  const cancel_button = useRef<HTMLButtonElement>(null);
  const rows = state.state === "rows" ? state.rows : [];
  const chosen = rows_to_import(rows);
  // An answer to "Try again" takes its button away; the focus moves on to the import, or to
  // "Cancel" when there is nothing to import.
  const again = useTryAgain(open, state.state === "rows" ? "ready" : state.state, chosen.length > 0 ? import_button : cancel_button);
  const attempt = again.attempt;
  const latest = useRef({ project, task, scan });
  useEffect(() => {
    latest.current = { project, task, scan };
  });

  // Keyed by value, so a background refresh with equal new records does not ask again.
  const key = useMemo(
    () =>
      JSON.stringify([project.id, format_project_lines(project), task.id, format_task_lines(task), scan ? JSON.stringify(scan) : null]),
    [project, task, scan],
  );

  useEffect(() => {
    if (!open) return;
    let dropped = false;
    const inputs = latest.current;
    // Each opening starts from a fresh request; the answer arrives later, in a callback.
    set_state({ state: "loading" });
    suggest_subtasks(inputs.project, inputs.task, inputs.scan).then(
      (payload) => {
        if (!dropped) set_state({ state: "rows", rows: payload.subtasks.map(to_subtask_row) });
      },
      (reason: unknown) => {
        if (!dropped) set_state({ state: "error", message: error_text(reason) });
      },
    );
    return () => {
      dropped = true;
    };
  }, [open, key, attempt]);

  const edit = (index: number, change: Partial<SubtaskRow>) =>
    set_state((was) =>
      was.state === "rows" ? { ...was, rows: was.rows.map((row, i) => (i === index ? { ...row, ...change } : row)) } : was,
    );
  const remove = (index: number) =>
    set_state((was) => (was.state === "rows" ? { ...was, rows: was.rows.filter((_, i) => i !== index) } : was));

  const accept = async () => {
    set_importing(true);
    try {
      await onAccept(chosen.map(to_subtask_draft));
      onOpenChange(false);
    } catch (reason) {
      // Nothing was stored: the rows stay, to be changed and imported again.
      set_state((was) => (was.state === "rows" ? { ...was, refused: error_text(reason) } : { state: "error", message: error_text(reason) }));
    } finally {
      set_importing(false);
    }
  };

  return (
    <ModalDialog
      open={open}
      onOpenChange={(next) => (importing && !next ? undefined : onOpenChange(next))}
      // An import takes away the button that opened the dialog: the first new sub-task follows.
      returnFocus={() => document.querySelector<HTMLElement>(`main [data-task-id="${task.id}"] li[data-task-id]`)}
      className="flex max-w-2xl flex-col overflow-hidden"
    >
      <DialogHeader className="shrink-0">
        <DialogTitle className="flex items-center gap-2">
          <Sparkles className="h-5 w-5 text-violet-600 dark:text-violet-400" aria-hidden="true" />
          Break down with AI
        </DialogTitle>
        <DialogDescription>
          Claude is suggesting subtasks for <span className="font-medium text-foreground">{task.title}</span>. Edit,
          deselect, or remove any you don't want before importing.
        </DialogDescription>
      </DialogHeader>
      <DialogBody className="max-h-[60vh] min-h-0 overflow-y-auto">
        {state.state === "loading" ? (
          <p className="flex items-center gap-2 py-6 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
            {sent ? "Asking Claude…" : PREPARING_REQUEST}
          </p>
        ) : state.state === "error" ? (
          <ErrorBox message={state.message} />
        ) : rows.length === 0 ? (
          <p className="py-4 text-sm italic text-muted-foreground">Claude didn't suggest any subtasks for this one.</p>
        ) : (
          <>
            {state.refused ? (
              <div className="mb-3">
                <ErrorBox message={state.refused} />
              </div>
            ) : null}
            <ul className="space-y-2">
              {rows.map((row, index) => (
                <li
                  key={index}
                  className={join_class_names(
                    "flex gap-3 rounded-lg border border-border p-3",
                    !row.selected && "border-dashed opacity-60",
                  )}
                >
                  <input
                    type="checkbox"
                    aria-label="Include this subtask"
                    checked={row.selected}
                    disabled={importing}
                    onChange={(event) => edit(index, { selected: event.target.checked })}
                    className="mt-2 h-4 w-4 shrink-0 accent-primary"
                  />
                  <div className="min-w-0 flex-1 space-y-2">
                    <Input
                      aria-label="Subtask title"
                      placeholder="Subtask title"
                      value={row.title}
                      disabled={importing}
                      onChange={(event) => edit(index, { title: event.target.value })}
                    />
                    <Textarea
                      aria-label="Subtask description"
                      placeholder="Optional description"
                      rows={2}
                      value={row.description}
                      disabled={importing}
                      onChange={(event) => edit(index, { description: event.target.value })}
                      className="w-full resize-none rounded-md border border-input bg-transparent px-3 py-2 text-sm shadow-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
                    />
                    {row.note !== "" ? <p className="text-xs text-amber-700 dark:text-amber-400">{row.note}</p> : null}
                    <div className="flex flex-wrap items-center gap-2">
                      <select
                        aria-label="Priority"
                        value={row.priority}
                        disabled={importing}
                        onChange={(event) => edit(index, { priority: event.target.value })}
                        className={SELECT_CLASS}
                      >
                        {TASK_PRIORITIES.map((priority) => (
                          <option key={priority} value={priority}>
                            {priority}
                          </option>
                        ))}
                      </select>
                      <select
                        aria-label="Estimate"
                        value={row.estimated_bucket}
                        disabled={importing}
                        onChange={(event) => edit(index, { estimated_bucket: event.target.value })}
                        className={SELECT_CLASS}
                      >
                        <option value="">no estimate</option>
                        {ESTIMATE_BUCKETS.map((bucket) => (
                          <option key={bucket} value={bucket}>
                            {BUCKET_LABELS[bucket]}
                          </option>
                        ))}
                      </select>
                      <Button variant="ghost" size="sm" className="ml-auto" disabled={importing} onClick={() => remove(index)}>
                        Remove
                      </Button>
                    </div>
                  </div>
                </li>
              ))}
            </ul>
          </>
        )}
      </DialogBody>
      <DialogFooter className="shrink-0">
        <Button ref={cancel_button} variant="ghost" disabled={importing} onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
        {again.button}
        <Button
          ref={import_button}
          disabled={state.state === "loading" || importing || chosen.length === 0}
          onClick={() => void accept()}
        >
          {importing ? "Importing…" : `Import ${count_of(chosen.length, "subtask")}`}
        </Button>
      </DialogFooter>
    </ModalDialog>
  );
}

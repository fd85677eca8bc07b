import { useEffect, useMemo, useRef, useState } from "react";
import { Loader2, Sparkles } from "lucide-react";
import { Button } from "../kit/button";
import { join_class_names } from "../kit/class_names";
import { DialogBody, DialogDescription, DialogFooter, DialogHeader, DialogTitle, ModalDialog } from "../kit/modal_dialog";
import { error_text } from "../kit/format";
import { BUCKET_LABELS, ESTIMATE_BUCKETS } from "../kit/vocabulary";
import type { ProjectRecord, TaskRecord } from "../data/records";
import { estimate_task } from "./requests/estimate";
import { bucket_label, format_project_lines, format_task_lines } from "./requests/text";
import type { TaskEstimate } from "./payloads";
import { Caption, ErrorBox } from "./parts";
import { useTryAgain } from "./try_again";
import { PREPARING_REQUEST, use_request_sent } from "./use_request_sent";

export interface EstimateDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  project: ProjectRecord;
  task: TaskRecord;
  /** Receives the estimate with the chosen bucket; its minutes are whole or null. */
  onAccept: (estimate: TaskEstimate) => Promise<void>;
}

type State = { state: "loading" } | { state: "error"; message: string } | { state: "ready"; estimate: TaskEstimate };

const CONFIDENCE_TINT: Record<string, string> = {
  low: "text-rose-600 dark:text-rose-400",
  medium: "text-amber-600 dark:text-amber-400",
  high: "text-emerald-600 dark:text-emerald-400",
};

/** Claude's time estimate for a task, with a bucket the user may override. */
export function EstimateDialog({ open, onOpenChange, project, task, onAccept }: EstimateDialogProps) {
  const [state, set_state] = useState<State>({ state: "loading" });
  const sent = use_request_sent(open && state.state === "loading");
  const [override, set_override] = useState<string | null>(null);
  const [saving, set_saving] = useState(false);
  const [apply_error, set_apply_error] = useState<string | null>(null);
  // An answer to "Try again" takes its button away; the focus moves on to "Apply estimate".
  const apply_button = useRef<HTMLButtonElement>(null);
  const again = useTryAgain(open, state.state, apply_button);
  const attempt = again.attempt;
  const latest = useRef({ project, task });
  useEffect(() => {
    latest.current = { project, task };
  });

  const key = useMemo(
    () => JSON.stringify([project.id, format_project_lines(project), task.id, format_task_lines(task)]),
    [project, task],
  );

  useEffect(() => {
    if (!open) return;
    let dropped = false;
    const inputs = latest.current;
    // Each opening starts from a fresh request; the answer arrives later, in a callback.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    set_state({ state: "loading" });
    set_override(null);
    set_apply_error(null);
    estimate_task(inputs.project, inputs.task).then(
      (estimate) => {
        if (!dropped) set_state({ state: "ready", estimate });
      },
      (reason: unknown) => {
        if (!dropped) set_state({ state: "error", message: error_text(reason) });
      },
    );
    return () => {
      dropped = true;
    };
  }, [open, key, attempt]);

  const estimate = state.state === "ready" ? state.estimate : null;
  const selected = override ?? estimate?.estimated_bucket ?? "";

  const apply = async () => {
    if (!estimate) return;
    set_saving(true);
    set_apply_error(null);
    try {
      await onAccept({ ...estimate, estimated_bucket: selected });
      onOpenChange(false);
    } catch (reason) {
      set_apply_error(error_text(reason));
    } finally {
      set_saving(false);
    }
  };

  return (
    <ModalDialog
      open={open}
      onOpenChange={(next) => (saving && !next ? undefined : onOpenChange(next))}
      className="flex flex-col overflow-hidden"
    >
      <DialogHeader className="shrink-0">
        <DialogTitle className="flex items-center gap-2">
          <Sparkles className="h-5 w-5 text-violet-600 dark:text-violet-400" aria-hidden="true" />
          Estimate time
        </DialogTitle>
        <DialogDescription>
          Claude's read on how long <span className="font-medium text-foreground">{task.title}</span> will take. You can
          accept it or pick a different bucket.
        </DialogDescription>
      </DialogHeader>
      <DialogBody className="max-h-[55vh] min-h-0 space-y-3 overflow-y-auto">
        {state.state === "loading" ? (
          <p className="flex items-center gap-2 py-6 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
            {sent ? "Asking Claude…" : PREPARING_REQUEST}
          </p>
        ) : state.state === "error" ? (
          <ErrorBox message={state.message} />
        ) : (
          <>
            <div className="space-y-1 rounded-lg border border-border bg-muted/30 p-3 text-sm">
              <Caption>Suggested</Caption>
              <p className="font-bold break-words">
                {bucket_label(state.estimate.estimated_bucket)}
                {state.estimate.estimated_minutes !== null ? ` · ~${state.estimate.estimated_minutes} min` : ""}
              </p>
              {state.estimate.confidence !== "" ? (
                <p className={join_class_names("text-xs font-medium", CONFIDENCE_TINT[state.estimate.confidence])}>
                  {state.estimate.confidence} confidence
                </p>
              ) : null}
              {state.estimate.reasoning !== "" ? (
                <p className="text-xs text-muted-foreground break-words">{state.estimate.reasoning}</p>
              ) : null}
            </div>
            <div className="space-y-2">
              <Caption>Override bucket</Caption>
              <div className="flex flex-wrap gap-1.5" role="group" aria-label="Override bucket">
                {ESTIMATE_BUCKETS.map((bucket) => (
                  <button
                    key={bucket}
                    type="button"
                    aria-pressed={selected === bucket}
                    disabled={saving}
                    onClick={() => set_override(bucket)}
                    className={join_class_names(
                      "cursor-pointer rounded-full border px-3 py-1 text-xs font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50",
                      selected === bucket
                        ? "border-primary bg-primary text-primary-foreground"
                        : "border-border hover:bg-accent",
                    )}
                  >
                    {BUCKET_LABELS[bucket]}
                  </button>
                ))}
              </div>
            </div>
            {apply_error ? <ErrorBox message={apply_error} /> : null}
          </>
        )}
      </DialogBody>
      <DialogFooter className="shrink-0">
        <Button variant="ghost" busy={saving} onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
        {again.button}
        <Button ref={apply_button} disabled={state.state === "loading" || saving || !estimate} onClick={() => void apply()}>
          {saving ? "Saving…" : "Apply estimate"}
        </Button>
      </DialogFooter>
    </ModalDialog>
  );
}

import { useEffect, useMemo, useRef, useState } from "react";
import { Check, Clipboard, File, Loader2, Sparkles, Target, TriangleAlert } from "lucide-react";
import { Button } from "../kit/button";
import { Input } from "../kit/input";
import { DialogBody, DialogDescription, DialogFooter, DialogHeader, DialogTitle, ModalDialog } from "../kit/modal_dialog";
import { error_text, format_minutes } from "../kit/format";
import { count_of } from "../kit/words";
import type { ProjectRecord, TaskRecord } from "../data/records";
import { plan_session } from "./requests/briefing";
import { format_project_lines } from "./requests/text";
import { BUCKET_LABELS } from "../kit/vocabulary";
import { join_class_names } from "../kit/class_names";
import { estimate_bucket_or_null } from "./task_imports";
import type { BriefingPayload, SessionPlan, SessionPlanStep } from "./payloads";
import { copy_text } from "./clipboard";
import { Caption, ErrorBox } from "./parts";
import { PREPARING_REQUEST, use_request_sent } from "./use_request_sent";
import { useTryAgain } from "./try_again";

export interface SessionPlanLauncherProps {
  onLaunch: (intent: string) => void;
  disabled?: boolean;
  disabledReason?: string;
}

/** The box at the bottom of the briefing card where the user says what to work on next. */
export function SessionPlanLauncher({ onLaunch, disabled = false, disabledReason }: SessionPlanLauncherProps) {
  const [text, set_text] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const launch = () => {
    const intent = text.trim();
    if (disabled || intent === "") return;
    // The field keeps the goal, so a plan closed or failed can be asked for again without
    // typing it anew; it holds the focus, which the plan's dialog gives back when it closes.
    field.current?.focus();
    onLaunch(intent);
  };
  return (
    <div className="rounded-lg border border-rose-500/30 bg-rose-500/5 p-3">
      {disabled && disabledReason ? <p className="mb-2 text-xs text-muted-foreground">{disabledReason}</p> : null}
      <p className="flex items-center gap-2 text-xs font-semibold uppercase tracking-wide">
        <Sparkles className="h-4 w-4 text-rose-600 dark:text-rose-400" aria-hidden="true" />
        Plan next session
      </p>
      <p className="mt-1 text-xs text-muted-foreground">What do you want to work on next?</p>
      <div className="mt-2 flex flex-col gap-2 sm:flex-row">
        <Input
          ref={field}
          aria-label="What do you want to work on next?"
          placeholder="e.g. Add Stripe checkout to the pricing page"
          value={text}
          disabled={disabled}
          onChange={(event) => set_text(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
            event.preventDefault();
            launch();
          }}
        />
        <Button
          disabled={disabled || text.trim() === ""}
          title={disabled ? disabledReason : undefined}
          onClick={launch}
          className="shrink-0"
        >
          <Target className="h-4 w-4" aria-hidden="true" />
          Create session plan
        </Button>
      </div>
    </div>
  );
}

export interface SessionPlanDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  project: ProjectRecord;
  intent: string;
  briefing: BriefingPayload | null;
  openTasks: TaskRecord[];
  doneTasks: TaskRecord[];
  onImportAsTasks: (intent: string, steps: SessionPlanStep[]) => Promise<void>;
}

/** A step's estimate as a pill: its bucket's label, or "no estimate" for a value that is not
 * one of the five buckets (the step is imported without one), with Claude's text in the
 * tooltip. */
function StepEstimate({ bucket }: { bucket: string }) {
  const known = estimate_bucket_or_null(bucket);
  return (
    <span
      title={known ? BUCKET_LABELS[known] : `Claude suggested estimate "${bucket}", set to no estimate.`}
      className={join_class_names(
        "h-fit shrink-0 whitespace-nowrap rounded-full border border-border px-2 py-0.5 text-[11px] text-muted-foreground",
        known ? null : "border-dashed italic",
      )}
    >
      {known ? BUCKET_LABELS[known] : "no estimate"}
    </span>
  );
}

type PlanState =
  | { state: "loading" }
  | { state: "error"; message: string }
  | { state: "ready"; plan: SessionPlan };

/** The plan for one working session, asked for once per opening. */
export function SessionPlanDialog({
  open,
  onOpenChange,
  project,
  intent,
  briefing,
  openTasks,
  doneTasks,
  onImportAsTasks,
}: SessionPlanDialogProps) {
  const [result, set_result] = useState<PlanState>({ state: "loading" });
  const sent = use_request_sent(open && result.state === "loading");
  const [copied, set_copied] = useState(false);
  const [importing, set_importing] = useState(false);
  const [import_error, set_import_error] = useState<string | null>(null);
  // An answer to "Try again" takes its button away; the focus moves on to the import.
  const import_button = useRef<HTMLButtonElement>(null);
  const again = useTryAgain(open, result.state, import_button);
  const attempt = again.attempt;
  const latest = useRef({ project, intent, briefing, openTasks, doneTasks });
  useEffect(() => {
    latest.current = { project, intent, briefing, openTasks, doneTasks };
  });

  // The request is keyed by value: a page refresh that hands in equal new objects (the
  // project record, the briefing) does not ask again.
  const project_lines = format_project_lines(project).join("\n");
  const briefing_json = JSON.stringify(briefing);
  const key = useMemo(
    () => JSON.stringify([project.id, project.path, project_lines, intent, briefing_json]),
    [project.id, project.path, project_lines, intent, briefing_json],
  );

  useEffect(() => {
    if (!open) return;
    let dropped = false;
    const inputs = latest.current;
    // Each opening starts from a fresh request; the answer arrives later, in a callback.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    set_result({ state: "loading" });
    set_copied(false);
    set_import_error(null);
    plan_session(inputs.project, inputs.intent, inputs.briefing, inputs.openTasks, inputs.doneTasks).then(
      (plan) => {
        if (!dropped) set_result({ state: "ready", plan });
      },
      (reason: unknown) => {
        if (!dropped) set_result({ state: "error", message: error_text(reason) });
      },
    );
    return () => {
      // Closing, or new inputs, drop whatever this request still brings.
      dropped = true;
    };
  }, [open, key, attempt]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => set_copied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);

  const plan = result.state === "ready" ? result.plan : null;
  const steps = plan?.steps ?? [];

  const request_close = (next: boolean) => {
    if (!next && importing) return;
    onOpenChange(next);
  };

  const copy = async () => {
    if (!plan) return;
    if (await copy_text(plan.claude_code_prompt)) set_copied(true);
  };

  const import_steps = async () => {
    if (!plan) return;
    set_importing(true);
    set_import_error(null);
    try {
      await onImportAsTasks(intent, plan.steps);
      onOpenChange(false);
    } catch (reason) {
      // The plan stays on screen: a failed import can be tried again without asking Claude.
      set_import_error(error_text(reason));
    } finally {
      set_importing(false);
    }
  };

  const import_label = importing
    ? "Importing…"
    : plan
      ? `Import ${count_of(steps.length, "step")} as tasks`
      : "Import as tasks";

  return (
    <ModalDialog open={open} onOpenChange={request_close} className="flex max-w-2xl flex-col overflow-hidden">
      <DialogHeader className="shrink-0">
        <DialogTitle className="flex items-center gap-2">
          <Target className="h-5 w-5 text-rose-600 dark:text-rose-400" aria-hidden="true" />
          Plan next session
        </DialogTitle>
        <DialogDescription>
          {intent.trim() !== "" ? (
            <>
              Goal: <span className="text-foreground">{intent}</span>
            </>
          ) : (
            "Claude is drafting a concrete session plan."
          )}
        </DialogDescription>
      </DialogHeader>
      <DialogBody className="max-h-[70vh] min-h-0 overflow-y-auto">
        {result.state === "loading" ? (
          <p className="flex items-center gap-2 py-6 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
            {sent ? "Drafting your plan…" : PREPARING_REQUEST}
          </p>
        ) : result.state === "error" ? (
          <ErrorBox message={result.message} />
        ) : (
          <div className="space-y-4 text-sm">
            <div className="space-y-1">
              <Caption>Goal</Caption>
              <p>{result.plan.goal}</p>
            </div>
            <div className="space-y-2">
              <Caption>{`Steps (${steps.length})`}</Caption>
              <ol className="space-y-2">
                {steps.map((step, index) => (
                  <li key={index} className="flex gap-3">
                    <span className="mt-0.5 flex h-5 w-5 shrink-0 items-center justify-center rounded-full border border-border text-[10px] font-semibold tabular-nums">
                      {index + 1}
                    </span>
                    <div className="min-w-0 flex-1">
                      <p className="font-medium break-words">{step.title}</p>
                      {step.description ? <p className="text-xs text-muted-foreground break-words">{step.description}</p> : null}
                    </div>
                    {step.estimated_bucket.trim() !== "" ? <StepEstimate bucket={step.estimated_bucket} /> : null}
                  </li>
                ))}
              </ol>
            </div>
            {result.plan.files_likely_to_touch.length > 0 ? (
              <div className="space-y-2">
                <Caption>Files likely to touch</Caption>
                <div className="flex flex-wrap gap-1.5">
                  {result.plan.files_likely_to_touch.map((path, index) => (
                    <span
                      key={index}
                      title={path}
                      className="inline-flex max-w-full items-center gap-1 rounded-md border border-border bg-muted/40 px-2 py-0.5 font-mono text-[11px]"
                    >
                      <File className="h-3 w-3 shrink-0" aria-hidden="true" />
                      <span className="truncate">{path}</span>
                    </span>
                  ))}
                </div>
              </div>
            ) : null}
            {result.plan.risks.length > 0 ? (
              <div className="space-y-2">
                <Caption>Risks / gotchas</Caption>
                <ul className="space-y-1">
                  {result.plan.risks.map((risk, index) => (
                    <li key={index} className="flex items-start gap-2">
                      <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0 text-amber-600 dark:text-amber-400" aria-hidden="true" />
                      <span className="min-w-0 break-words">{risk}</span>
                    </li>
                  ))}
                </ul>
              </div>
            ) : null}
            {result.plan.total_estimated_minutes !== null ? (
              <div className="space-y-1">
                <Caption>Total estimate</Caption>
                <p>
                  <span className="font-mono">~{format_minutes(result.plan.total_estimated_minutes)}</span>{" "}
                  <span className="text-muted-foreground">{result.plan.total_estimated_reasoning}</span>
                </p>
              </div>
            ) : (
              <p className="italic text-muted-foreground">
                {result.plan.total_estimated_reasoning.trim() !== ""
                  ? result.plan.total_estimated_reasoning
                  : "Not enough context to estimate; treat the steps as the bound."}
              </p>
            )}
            <div className="space-y-2">
              <div className="flex items-center justify-between gap-2">
                <Caption>Claude Code prompt</Caption>
                <Button variant="outline" size="sm" onClick={() => void copy()}>
                  {copied ? (
                    <>
                      <Check className="h-4 w-4" aria-hidden="true" />
                      Copied
                    </>
                  ) : (
                    <>
                      <Clipboard className="h-4 w-4" aria-hidden="true" />
                      Copy
                    </>
                  )}
                </Button>
              </div>
              <textarea
                readOnly
                rows={8}
                aria-label="Claude Code prompt"
                value={result.plan.claude_code_prompt}
                className="w-full resize-y rounded-md border border-input bg-muted/30 p-2 font-mono text-xs [font-variant-ligatures:none]"
              />
              <p className="text-xs text-muted-foreground">
                Paste this into Claude Code, Cursor, or VS Code chat to start the session with full context.
              </p>
            </div>
          </div>
        )}
        {import_error ? (
          <div className="mt-4">
            <ErrorBox message={import_error} />
          </div>
        ) : null}
      </DialogBody>
      <DialogFooter className="shrink-0">
        <Button variant="ghost" busy={importing} onClick={() => onOpenChange(false)}>
          Close
        </Button>
        {again.button}
        <Button
          ref={import_button}
          disabled={result.state === "loading" || importing || !plan || steps.length === 0}
          onClick={() => void import_steps()}
        >
          {import_label}
        </Button>
      </DialogFooter>
    </ModalDialog>
  );
}

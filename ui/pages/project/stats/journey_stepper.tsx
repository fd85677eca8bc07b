import { Check, Sparkles } from "lucide-react";
import type { ProjectRecord, TaskRecord } from "../../../data/records";
import { ProgressRing } from "../../../kit/progress_ring";
import { join_class_names } from "../../../kit/class_names";
import { UserText } from "../../../kit/user_text";
import { PHASE_LABELS, PROJECT_PHASES, type ProjectPhase } from "../../../kit/vocabulary";

export interface JourneyFigures {
  current: number;
  detected: number;
  done: number;
  total: number;
  percent: number;
}

/** Where the project stands among the phases, and how much of its work is done (all
 * tasks, sub-tasks included; abandoned ones count for neither side). */
export function journey_figures(
  phase: string,
  tasks: readonly Pick<TaskRecord, "status">[],
  detected_phase: string | null,
): JourneyFigures {
  const phases: readonly string[] = PROJECT_PHASES;
  const current = phases.indexOf(phase);
  const detected = detected_phase !== null && detected_phase !== phase ? phases.indexOf(detected_phase) : -1;
  let done = 0;
  let open = 0;
  for (const task of tasks) {
    if (task.status === "done") done += 1;
    else if (task.status !== "abandoned") open += 1;
  }
  const total = done + open;
  return { current, detected, done, total, percent: total === 0 ? 0 : (done / total) * 100 };
}

export interface JourneyStepperProps {
  project: ProjectRecord;
  tasks: readonly TaskRecord[];
  detectedPhase: ProjectPhase | null;
  onPickPhase?: (phase: ProjectPhase) => void;
}

export function JourneyStepper({ project, tasks, detectedPhase, onPickPhase }: JourneyStepperProps) {
  const { current, detected, done, total, percent } = journey_figures(project.phase, tasks, detectedPhase);
  const north_star = project.north_star?.trim();
  return (
    <section aria-label="The journey" className="rounded-lg border border-border bg-card p-4">
      <div className="flex items-baseline justify-between gap-4">
        <h3 className="shrink-0 text-xs font-semibold uppercase tracking-widest text-muted-foreground">The journey</h3>
        {north_star ? (
          <p className="min-w-0 truncate text-xs text-muted-foreground" title={north_star}>
            → <UserText>{north_star}</UserText>
          </p>
        ) : (
          <p className="text-xs italic text-muted-foreground">north star not set</p>
        )}
      </div>
      <div className="mt-4 flex items-center gap-4">
        <div className="relative min-w-0 flex-1">
          <div aria-hidden="true" className="absolute inset-x-0 top-3 h-0.5 rounded bg-border" />
          {current >= 0 ? (
            <div
              aria-hidden="true"
              data-testid="journey-progress"
              className="absolute left-0 top-3 h-0.5 rounded bg-gradient-to-r from-emerald-400 to-emerald-600"
              style={{ width: `${((current + 0.5) / PROJECT_PHASES.length) * 100}%` }}
            />
          ) : null}
          <Sparkles aria-hidden="true" className="absolute -right-1 top-1 h-4 w-4 text-amber-500" />
          <ol className="relative grid grid-cols-6">
            {PROJECT_PHASES.map((phase, index) => (
              <JourneyStep key={phase} phase={phase} index={index} current={current} detected={detected} onPickPhase={onPickPhase} />
            ))}
          </ol>
        </div>
        <div className="flex shrink-0 items-center border-l border-border pl-4">
          <ProgressRing percent={percent} size={68} caption={total === 0 ? "no tasks yet" : `${done} / ${total} done`} />
        </div>
      </div>
    </section>
  );
}

function JourneyStep({
  phase,
  index,
  current,
  detected,
  onPickPhase,
}: {
  phase: ProjectPhase;
  index: number;
  current: number;
  detected: number;
  onPickPhase?: (phase: ProjectPhase) => void;
}) {
  const state = index < current ? "done" : index === current ? "current" : "later";
  const label = PHASE_LABELS[phase];
  const marker = (
    <span className="relative flex h-6 w-6 items-center justify-center">
      {state === "done" ? (
        <span className="flex h-5 w-5 items-center justify-center rounded-full bg-emerald-500 text-white">
          <Check className="h-3 w-3" strokeWidth={3} aria-hidden="true" />
        </span>
      ) : state === "current" ? (
        <>
          <span className="absolute inline-flex h-6 w-6 animate-ping rounded-full bg-emerald-400/40" aria-hidden="true" />
          <span className="relative flex h-5 w-5 items-center justify-center rounded-full bg-card ring-2 ring-emerald-500">
            <span className="h-2 w-2 rounded-full bg-foreground" />
          </span>
        </>
      ) : (
        <span className="h-2.5 w-2.5 rounded-full bg-muted-foreground/40 opacity-60" />
      )}
      {index === detected ? (
        <span
          title="Detected by AI from your code"
          className="absolute -right-3 -top-2 rounded bg-violet-500 px-1 text-[8px] font-bold leading-3 text-white"
        >
          AI
        </span>
      ) : null}
    </span>
  );
  const caption = (
    <span
      className={join_class_names(
        "mt-1.5 max-w-full truncate text-[10px] uppercase tracking-wide",
        state === "current" ? "font-bold text-foreground" : state === "done" ? "text-emerald-700 dark:text-emerald-400" : "text-muted-foreground",
      )}
    >
      {label}
    </span>
  );
  const shared = "flex w-full min-w-0 flex-col items-center";
  return (
    <li className="min-w-0" aria-current={state === "current" ? "step" : undefined}>
      {onPickPhase ? (
        <button type="button" title={label} onClick={() => onPickPhase(phase)} className={join_class_names(shared, "cursor-pointer rounded-md focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring")}>
          {marker}
          {caption}
        </button>
      ) : (
        <div title={label} className={shared}>
          {marker}
          {caption}
        </div>
      )}
    </li>
  );
}

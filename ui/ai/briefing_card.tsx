import { createElement, useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import {
  CircleCheck,
  Compass,
  Flag,
  GitCommitHorizontal,
  ListChecks,
  Loader2,
  RefreshCw,
  Sparkles,
  TrendingUp,
  TriangleAlert,
  type LucideIcon,
} from "lucide-react";
import { Button } from "../kit/button";
import { PhaseBadge } from "../kit/phase_badge";
import { join_class_names } from "../kit/class_names";
import { error_text, format_relative_time } from "../kit/format";
import { parse_time } from "../kit/time";
import { PROJECT_PHASES, type ProjectPhase } from "../kit/vocabulary";
import { count_of } from "../kit/words";
import { focus_after_leaving, move_focus } from "../kit/focus";
import type { StoredBriefing } from "../data/briefings";
import { briefing_query } from "../data/queries";
import type { ProjectRecord, TaskRecord } from "../data/records";
import type { GitView } from "../bridge/commands/git";
import { generate_briefing } from "./requests/briefing";
import { read_briefing_payload, type BriefingPayload } from "./payloads";
import {
  briefing_age_note,
  briefing_freshness,
  is_briefing_outdated,
  pick_briefing_icon,
  shorten_to_first_sentence,
  timeline_bar,
  type BriefingFreshness,
} from "./briefing_rules";
import { SessionPlanLauncher } from "./session_plan";
import { ErrorLine } from "./parts";
import { PREPARING_REQUEST, use_request_sent } from "./use_request_sent";

/** A briefing as the card shows it. */
export interface ShownBriefing {
  id: number;
  project_id: number;
  generated_at: string;
  model: string | null;
  scan_commit_hash: string | null;
  payload: BriefingPayload;
}

export interface BriefingCardProps {
  project: ProjectRecord;
  tasks: TaskRecord[];
  gitStatus: GitView | null;
  aiEnabled: boolean;
  onOpenSettings: () => void;
  onAcceptPhase: (phase: ProjectPhase) => void;
  onAcceptNorthStar: (north_star: string) => void;
  /** Opens the Overview's reviewed next steps; without it that box is left out. */
  onReviewSteps?: () => void;
  onPlanSession: (intent: string, briefing: BriefingPayload) => void;
  /** A new briefing was stored (with its activity entry, and perhaps the live address). */
  onStored?: () => void;
}

const is_phase = (value: string): value is ProjectPhase => (PROJECT_PHASES as readonly string[]).includes(value);

const TINTS = {
  blue: "text-blue-600 dark:text-blue-400",
  emerald: "text-emerald-600 dark:text-emerald-400",
  violet: "text-violet-600 dark:text-violet-400",
  amber: "text-amber-600 dark:text-amber-400",
};

function BriefingTile({
  icon: Icon,
  title,
  tint,
  className,
  children,
}: {
  icon: LucideIcon;
  title: string;
  tint: keyof typeof TINTS;
  className?: string;
  children: ReactNode;
}) {
  return (
    <div className={join_class_names("min-w-0 rounded-lg border border-border bg-background/60 p-3", className)}>
      <p className="flex items-center gap-2 text-xs font-semibold uppercase tracking-wide text-muted-foreground">
        <Icon className={join_class_names("h-4 w-4", TINTS[tint])} aria-hidden="true" />
        {title}
      </p>
      <div className="mt-2 space-y-2 text-sm">{children}</div>
    </div>
  );
}

/** A text clamped to two lines that a click shows whole. */
function ExpandableText({ text }: { text: string }) {
  const [open, set_open] = useState(false);
  if (text.trim() === "") return null;
  return (
    <button
      type="button"
      title={open ? undefined : "Click to expand"}
      onClick={() => set_open((was) => !was)}
      className={join_class_names(
        "block w-full cursor-pointer text-left text-xs text-muted-foreground break-words",
        !open && "line-clamp-2",
      )}
    >
      {text}
    </button>
  );
}

const CONFIDENCE_DOTS: Record<string, number> = { high: 3, medium: 2, low: 1 };
const CONFIDENCE_TINT: Record<string, string> = {
  low: "text-rose-600 dark:text-rose-400",
  medium: "text-amber-600 dark:text-amber-400",
  high: "text-emerald-600 dark:text-emerald-400",
};

function ConfidenceDots({ level }: { level: string }) {
  const filled = CONFIDENCE_DOTS[level] ?? 0;
  return (
    <span
      aria-label={`${level} confidence`}
      className={join_class_names("inline-flex items-center gap-1 text-xs", CONFIDENCE_TINT[level] ?? "text-muted-foreground")}
    >
      <span className="inline-flex gap-0.5" aria-hidden="true">
        {[0, 1, 2].map((dot) => (
          <span key={dot} className={join_class_names("h-1.5 w-1.5 rounded-full", dot < filled ? "bg-current" : "bg-current/25")} />
        ))}
      </span>
      <span aria-hidden="true">{level}</span>
    </span>
  );
}

function BriefingPhaseSection({
  payload,
  project,
  onAcceptPhase,
}: {
  payload: BriefingPayload;
  project: ProjectRecord;
  onAcceptPhase: (phase: ProjectPhase) => void;
}) {
  const phase = payload.detected_phase;
  const match_id = useId();
  return (
    <BriefingTile icon={Compass} title="Phase" tint="blue" className="lg:col-span-2">
      <div className="flex flex-wrap items-center gap-2">
        {phase !== "" ? (
          // The model's phase may be a long text: the badge stays inside the tile, cut, whole in its tooltip.
          <PhaseBadge variant={is_phase(phase) ? phase : "outline"} title={phase} className="min-w-0 max-w-full">
            <span className="truncate">{phase}</span>
          </PhaseBadge>
        ) : null}
        {payload.detected_phase_confidence !== "" ? <ConfidenceDots level={payload.detected_phase_confidence} /> : null}
      </div>
      <ExpandableText text={payload.detected_phase_reasoning} />
      {is_phase(phase) ? (
        phase === project.phase ? (
          // Takes the focus from the button it replaces.
          <p id={match_id} tabIndex={-1} className="rounded-sm text-xs italic text-muted-foreground outline-none focus-visible:ring-2 focus-visible:ring-ring">
            Matches your current phase.
          </p>
        ) : (
          <Button
            variant="outline"
            size="sm"
            onClick={() => {
              focus_after_leaving(() => document.getElementById(match_id));
              onAcceptPhase(phase);
            }}
          >
            Set phase to {phase}
          </Button>
        )
      ) : null}
    </BriefingTile>
  );
}

const BAR_COLOURS = { emerald: "bg-emerald-500", amber: "bg-amber-500", rose: "bg-rose-500" };

function BriefingTimelineSection({ payload }: { payload: BriefingPayload }) {
  const days = payload.estimated_completion_days;
  const bar = days !== null ? timeline_bar(days) : null;
  return (
    <BriefingTile icon={TrendingUp} title="Timeline" tint="emerald" className="lg:col-span-2">
      {days !== null && bar ? (
        <>
          <div className="h-1.5 w-full overflow-hidden rounded-full bg-muted" aria-hidden="true">
            <div className={join_class_names("h-full rounded-full", BAR_COLOURS[bar.colour])} style={{ width: `${bar.width}%` }} />
          </div>
          <p className="font-bold tabular-nums">~{count_of(days, "day")}</p>
        </>
      ) : (
        <p className="text-muted-foreground">Not enough data yet.</p>
      )}
      <ExpandableText text={payload.estimated_completion_reasoning} />
    </BriefingTile>
  );
}

function BriefingNorthStarSection({
  payload,
  project,
  onAcceptNorthStar,
}: {
  payload: BriefingPayload;
  project: ProjectRecord;
  onAcceptNorthStar: (north_star: string) => void;
}) {
  const has_north_star = !!project.north_star && project.north_star.trim() !== "";
  const suggestion = payload.suggested_north_star;
  return (
    <BriefingTile icon={Flag} title="North Star" tint="violet" className="lg:col-span-2">
      {suggestion ? (
        <>
          <p className="break-words">{suggestion}</p>
          <Button variant="outline" size="sm" onClick={() => onAcceptNorthStar(suggestion)}>
            {has_north_star ? "Replace north star" : "Use this"}
          </Button>
        </>
      ) : has_north_star ? (
        <p className="text-muted-foreground">Your stated north star looks aligned with the code. No suggestion.</p>
      ) : (
        <p className="italic text-muted-foreground">
          No clear north star detected — Claude didn't have enough context to suggest one. Set one manually below.
        </p>
      )}
    </BriefingTile>
  );
}

function BriefingItem({ text, kind }: { text: string; kind: "built" | "remaining" }) {
  const [open, set_open] = useState(false);
  const icon = pick_briefing_icon(text, kind);
  const short = shorten_to_first_sentence(text);
  return (
    <li className="flex items-start gap-2">
      <span
        className={join_class_names(
          "mt-0.5 flex h-5 w-5 shrink-0 items-center justify-center rounded",
          kind === "built"
            ? "bg-emerald-500 text-white dark:bg-emerald-600"
            : "border border-dashed border-amber-500 text-amber-600 dark:text-amber-400",
        )}
        aria-hidden="true"
      >
        {createElement(icon, { className: "h-3 w-3" })}
      </span>
      {/* One line until clicked; a click shows the whole item (a short form cut by the
          tile's width could not be read otherwise). */}
      <button
        type="button"
        title={open ? undefined : "Click to expand"}
        aria-expanded={open}
        onClick={() => set_open((was) => !was)}
        className={join_class_names("min-w-0 flex-1 cursor-pointer text-left break-words", !open && "truncate")}
      >
        {open ? text : short}
      </button>
    </li>
  );
}

function first_line(text: string): string {
  return text.split("\n")[0];
}

function BriefingProgressSection({
  briefing,
  tasks,
  gitStatus,
}: {
  briefing: ShownBriefing;
  tasks: TaskRecord[];
  gitStatus: GitView | null;
}) {
  const generated = parse_time(briefing.generated_at);
  const observed_tasks =
    generated === null
      ? []
      : tasks
          .filter((task) => task.status === "done" && (parse_time(task.completed_at) ?? -Infinity) > generated)
          .sort((a, b) => ((b.completed_at ?? "") > (a.completed_at ?? "") ? 1 : (b.completed_at ?? "") < (a.completed_at ?? "") ? -1 : 0))
          .slice(0, 5);
  const observed_commits =
    generated === null
      ? []
      : (gitStatus?.recent_commits ?? [])
          .filter((commit) => {
            const time = parse_time(commit.date);
            return time !== null && time > generated;
          })
          .slice(0, 6);
  const built = briefing.payload.what_youve_built;
  const observed = observed_tasks.length + observed_commits.length > 0;
  return (
    <BriefingTile icon={CircleCheck} title="Reported progress" tint="emerald" className="lg:col-span-3">
      {observed ? (
        <div className="space-y-1">
          <p className="flex items-center gap-1.5 text-xs font-medium text-muted-foreground">
            <span className="h-1.5 w-1.5 rounded-full bg-emerald-500" aria-hidden="true" />
            Observed since last analysis
          </p>
          <ul className="space-y-1">
            {observed_tasks.map((task) => (
              <li key={`task-${task.id}`} className="flex items-center gap-2">
                <CircleCheck className="h-3.5 w-3.5 shrink-0 text-emerald-600 dark:text-emerald-400" aria-hidden="true" />
                <span className="min-w-0 flex-1 truncate">{task.title}</span>
                <span className="shrink-0 text-xs text-muted-foreground" title={task.completed_at ?? undefined}>
                  {format_relative_time(task.completed_at) ?? task.completed_at}
                </span>
              </li>
            ))}
            {observed_commits.map((commit) => (
              <li key={`commit-${commit.hash}`} className="flex items-center gap-2" title={`${commit.short_hash} · ${commit.date}`}>
                <GitCommitHorizontal className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden="true" />
                <span className="shrink-0 font-mono text-xs">{commit.short_hash}</span>
                <span className="min-w-0 flex-1 truncate">{first_line(commit.message)}</span>
                <span className="shrink-0 text-xs text-muted-foreground" title={commit.date}>
                  {format_relative_time(commit.date) ?? commit.date}
                </span>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {built.length > 0 ? (
        <div className="space-y-1">
          {observed ? <p className="text-xs font-medium text-muted-foreground">From last analysis</p> : null}
          <ul className="space-y-1">
            {built.map((item, index) => (
              <BriefingItem key={index} text={item} kind="built" />
            ))}
          </ul>
        </div>
      ) : null}
      {!observed && built.length === 0 ? (
        <p className="italic text-muted-foreground">Claude couldn't pin down concrete shipped pieces.</p>
      ) : null}
    </BriefingTile>
  );
}

function BriefingListSection({ items }: { items: string[] }) {
  return (
    <BriefingTile icon={ListChecks} title="What's remaining" tint="amber" className="lg:col-span-3">
      {items.length > 0 ? (
        <ul className="space-y-1">
          {items.map((item, index) => (
            <BriefingItem key={index} text={item} kind="remaining" />
          ))}
        </ul>
      ) : (
        <p className="italic text-muted-foreground">Nothing flagged as remaining — looks like you're caught up.</p>
      )}
    </BriefingTile>
  );
}

function BriefingFreshnessBadge({ freshness }: { freshness: BriefingFreshness }) {
  if (freshness.commits <= 0 && freshness.tasksDone <= 0) return null;
  return (
    <span
      title="Real-signal changes since this briefing — the cached synthesis may be out of date"
      className="inline-flex items-center gap-1 rounded-full bg-amber-500/15 px-2 py-0.5 text-xs font-medium text-amber-700 dark:text-amber-300"
    >
      {/* The counts say what they count: "2 commits · 1 task done since" (the spaces are
          for reading aloud; the gaps are the pill's). */}
      {freshness.commits > 0 ? (
        <>
          <GitCommitHorizontal className="h-3 w-3" aria-hidden="true" />
          <span>{count_of(freshness.commits, "commit")}</span>{" "}
        </>
      ) : null}
      {freshness.commits > 0 && freshness.tasksDone > 0 ? <span className="opacity-50">·</span> : null}{" "}
      {freshness.tasksDone > 0 ? (
        <>
          <CircleCheck className="h-3 w-3" aria-hidden="true" />
          <span>{count_of(freshness.tasksDone, "task done", "tasks done")}</span>{" "}
        </>
      ) : null}
      <span>since</span>
    </span>
  );
}


function short_date(generated_at: string): string {
  const time = parse_time(generated_at);
  return time === null ? generated_at : new Date(time).toLocaleDateString(undefined, { dateStyle: "short" });
}

/** A stored briefing as the card shows it: its payload read field by field. */
function shown_briefing(stored: StoredBriefing | null): ShownBriefing | null {
  return stored ? { ...stored, payload: read_briefing_payload(stored.payload) } : null;
}

const open_tasks_of = (tasks: TaskRecord[]) => tasks.filter((task) => task.status !== "done" && task.status !== "abandoned");
const done_tasks_of = (tasks: TaskRecord[]) => tasks.filter((task) => task.status === "done");

/** The project's latest saved AI briefing, compared with what happened since. */
export function BriefingCard({
  project,
  tasks,
  gitStatus,
  aiEnabled,
  onOpenSettings,
  onAcceptPhase,
  onAcceptNorthStar,
  onReviewSteps,
  onPlanSession,
  onStored,
}: BriefingCardProps) {
  const client = useQueryClient();
  const project_id = project.id;
  // The latest briefing, read once for the card and the page's detected phase; a failed
  // read changes nothing, and the first load then ends in the empty state.
  const read = useQuery({ ...briefing_query(project_id), select: shown_briefing });
  const loading = read.isPending && !read.isError;
  const briefing = read.data ?? null;
  const [generating, set_generating] = useState(false);
  const sent = use_request_sent(generating);
  // The request in flight, which Cancel aborts until its answer is being stored.
  const request = useRef<AbortController | null>(null);
  const [saving, set_saving] = useState(false);
  const generate_button = useRef<HTMLButtonElement>(null);
  const [error, set_error] = useState<string | null>(null);
  const [status, set_status] = useState<string | null>(null);
  const current_project = useRef(project_id);
  useLayoutEffect(() => {
    current_project.current = project_id;
  });

  const generate = async () => {
    if (!aiEnabled) {
      onOpenSettings();
      return;
    }
    const mine = project_id;
    const controller = new AbortController();
    request.current = controller;
    set_generating(true);
    set_error(null);
    set_status(null);
    try {
      const result = await generate_briefing(project, open_tasks_of(tasks), done_tasks_of(tasks), {
        signal: controller.signal,
        on_saving: () => set_saving(true),
      });
      if (current_project.current !== mine) return;
      // Shown, and the phase it detected, at once; the page reads what it stored next.
      client.setQueryData<StoredBriefing | null>(briefing_query(mine).queryKey, {
        id: result.id,
        project_id: mine,
        generated_at: new Date().toISOString(),
        model: null,
        scan_commit_hash: result.scanCommitHash,
        payload: result.payload,
      });
      onStored?.();
      // The first briefing replaces the button that asked for it: its update button follows.
      focus_after_leaving(() => generate_button.current);
    } catch (reason) {
      if (controller.signal.aborted) return;
      if (current_project.current === mine) set_error(error_text(reason));
    } finally {
      if (request.current === controller) {
        request.current = null;
        set_generating(false);
        set_saving(false);
      }
    }
  };

  // Stops waiting at once; the core's call may still end, and its answer is then dropped.
  const cancel = () => {
    const controller = request.current;
    if (!controller || saving) return;
    request.current = null;
    controller.abort();
    set_generating(false);
    set_status("Briefing cancelled; nothing was saved.");
    move_focus(() => generate_button.current);
  };

  // Offered once the request was sent and until its answer is being stored.
  const cancel_button =
    generating && sent ? (
      <Button variant="outline" size={briefing ? "sm" : "default"} disabled={saving} onClick={cancel}>
        Cancel
      </Button>
    ) : null;
  const status_line = status ? (
    <p role="status" className="text-sm text-muted-foreground">
      {status}
    </p>
  ) : null;

  if (loading) {
    return (
      <section aria-label="AI briefing" className="flex items-center gap-2 rounded-lg border border-border p-4 text-sm text-muted-foreground">
        <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
        Loading briefing…
      </section>
    );
  }

  if (!briefing) {
    return (
      <section aria-label="AI briefing" className="rounded-lg border border-violet-500/30 bg-violet-500/5 p-4">
        <div className="flex items-start gap-3">
          <Sparkles className="mt-0.5 h-5 w-5 shrink-0 text-violet-600 dark:text-violet-400" aria-hidden="true" />
          <div className="min-w-0 flex-1 space-y-2">
            <h2 className="text-sm font-semibold">AI briefing</h2>
            <p className="text-sm text-muted-foreground">
              A Claude-powered "where am I right now" snapshot — detected phase, what's been built, what's left, and
              the next concrete moves. Pulls from your code, commits, tasks, and pace data.
            </p>
            {error ? <ErrorLine message={error} /> : null}
            {status_line}
            <div className="flex flex-wrap items-center gap-2">
              <Button ref={generate_button} busy={generating} onClick={() => void generate()}>
                {generating ? (
                  <>
                    <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
                    {sent ? "Asking Claude…" : PREPARING_REQUEST}
                  </>
                ) : aiEnabled ? (
                  <>
                    <Sparkles className="h-4 w-4" aria-hidden="true" />
                    Generate briefing
                  </>
                ) : (
                  "Add API key to generate"
                )}
              </Button>
  {cancel_button}
            </div>
          </div>
        </div>
      </section>
    );
  }

  const payload = briefing.payload;
  const freshness = briefing_freshness(briefing, gitStatus, tasks);
  const outdated = is_briefing_outdated(briefing, freshness);
  const age_note = briefing_age_note(briefing);
  const relative = format_relative_time(briefing.generated_at) ?? briefing.generated_at;

  return (
    <section aria-label="AI briefing" className="space-y-3 rounded-lg border border-border bg-card p-4">
      <div className="flex flex-wrap items-center gap-x-3 gap-y-2">
        <p className="flex min-w-0 flex-1 flex-wrap items-center gap-x-1.5 gap-y-1 text-sm">
          <Sparkles className="h-4 w-4 text-violet-600 dark:text-violet-400" aria-hidden="true" />
          <span className="font-semibold">AI briefing</span>
          <span className="text-muted-foreground">·</span>
          <span className="text-muted-foreground" title={briefing.generated_at}>
            {relative}
          </span>
          {age_note ? <span className="text-xs text-amber-700 dark:text-amber-300">{age_note}</span> : null}
          {!outdated ? <BriefingFreshnessBadge freshness={freshness} /> : null}
        </p>
        {cancel_button}
        <Button
          ref={generate_button}
          size="sm"
          variant={outdated ? "default" : "outline"}
          className={outdated ? "bg-amber-500 text-amber-950 hover:bg-amber-400 hover:opacity-100" : undefined}
          busy={generating}
          onClick={() => void generate()}
        >
          {generating ? (
            <>
              <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
              {sent ? "Updating AI briefing…" : PREPARING_REQUEST}
            </>
          ) : (
            <>
              <RefreshCw className="h-4 w-4" aria-hidden="true" />
              {aiEnabled ? "Update AI briefing" : "Connect Claude in Settings"}
            </>
          )}
        </Button>
      </div>
      {/* Beside the button that caused it, not under the whole briefing. */}
      {error ? <ErrorLine message={error} className="justify-end text-right" /> : null}
      {status ? <div className="text-right">{status_line}</div> : null}

      {outdated ? (
        <p className="flex items-start gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-3 text-sm text-amber-800 dark:text-amber-200">
          <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
          <span>
            <strong>Saved advice may be out of date.</strong> This briefing was generated on {short_date(briefing.generated_at)}.
            Update AI briefing to analyze your current code. Checking files does not update this advice.
          </span>
        </p>
      ) : null}

      {/* Three tiles in the first row, the two lists side by side in halves below. */}
      <div className="grid gap-3 lg:grid-cols-6">
        <BriefingPhaseSection payload={payload} project={project} onAcceptPhase={onAcceptPhase} />
        <BriefingTimelineSection payload={payload} />
        <BriefingNorthStarSection payload={payload} project={project} onAcceptNorthStar={onAcceptNorthStar} />
        <BriefingProgressSection briefing={briefing} tasks={tasks} gitStatus={gitStatus} />
        <BriefingListSection items={payload.whats_remaining} />
        {onReviewSteps ? (
          <div className="flex flex-col justify-between gap-3 rounded-lg border border-border bg-muted/30 p-3 text-sm lg:col-span-6 sm:flex-row sm:items-center">
            <p className="text-muted-foreground">
              Review prioritized next steps in Overview. It uses recent saved changes and remembers your approvals and
              rejections.
            </p>
            <Button variant="outline" size="sm" className="shrink-0" onClick={onReviewSteps}>
              Review next steps
            </Button>
          </div>
        ) : null}
      </div>

      <SessionPlanLauncher
        onLaunch={(intent) => onPlanSession(intent, payload)}
        disabled={!aiEnabled}
        disabledReason={!aiEnabled ? "Connect Claude in Settings to plan sessions." : undefined}
      />
    </section>
  );
}

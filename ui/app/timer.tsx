import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { Square, Timer, X } from "lucide-react";
import type { RunningTimer } from "../data/time_log";
import {
  REFUSED_TEXT,
  TimerContext,
  UNREACHABLE_TEXT,
  counted_until,
  recovery_minutes,
  silence_text,
  useTimer,
  use_timer_state,
  type RecoveryChoice,
  type TimerSilence,
} from "../data/timer";
import { use_headers_clear_of } from "../kit/pill_room";
import { use_overdue } from "../kit/use_overdue";
import { Button } from "../kit/button";
import { error_text, format_elapsed, format_minutes, format_relative_time } from "../kit/format";
import { join_class_names } from "../kit/class_names";
import { DialogBody, DialogDescription, DialogFooter, DialogHeader, DialogTitle, ModalDialog } from "../kit/modal_dialog";
import { parse_time } from "../kit/time";
import { focus_after_leaving, page_heading } from "../kit/focus";

// The timer as every screen shows it: its pill, and the question about a timer that ran on
// while Tolvane was closed or did not answer. What it shows is the cache's (data/timer.ts).

/** Gives every page the one timer: its heartbeat and its writes. */
export function TimerProvider({ children }: { children: ReactNode }) {
  return <TimerContext.Provider value={use_timer_state()}>{children}</TimerContext.Provider>;
}

/** How long a stop may wait before the pill says it waits for the core. */
const STOP_WAIT_SHOWN_MS = 1000;
const CLOCK_FORMAT = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" });

function RecoveryDetailRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-baseline justify-between gap-4 py-1.5 text-sm">
      <dt className="shrink-0 text-muted-foreground">{label}</dt>
      <dd className="min-w-0 text-right">{children}</dd>
    </div>
  );
}

/** Asks what to do with a timer the previous run left running, or one that ran on while
 * Tolvane did not answer. */
export function TimerRecoveryDialog() {
  const { recovery, applyRecovery } = useTimer();
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  if (!recovery) return null;

  const { running, lastSeen } = recovery;
  const stop_label = `Stop at last-seen (${format_minutes(recovery_minutes(recovery))})`;
  const choose = async (choice: RecoveryChoice) => {
    set_busy(true);
    set_error(null);
    try {
      await applyRecovery(choice);
    } catch (reason) {
      set_error(error_text(reason));
    } finally {
      set_busy(false);
    }
  };

  return (
    <ModalDialog open onOpenChange={() => undefined} dismissible={false}>
      <DialogHeader>
        <DialogTitle className="flex items-center gap-2">
          <Timer className="h-5 w-5 text-emerald-600 dark:text-emerald-400" aria-hidden="true" />
          {recovery.reason === "closed" ? "A timer was still running" : "Tolvane did not answer for a while"}
        </DialogTitle>
        {recovery.reason === "closed" ? (
          <DialogDescription>
            You had a timer on <span className="font-medium text-foreground">{running.task_title}</span> when the app
            last closed. What should we do with it?
          </DialogDescription>
        ) : (
          <DialogDescription>
            Your timer on <span className="font-medium text-foreground">{running.task_title}</span> kept running while
            Tolvane did not answer{recovery.silentMs !== undefined ? ` for ${silence_text(recovery.silentMs)}` : ""}. What
            should we do with that time?
          </DialogDescription>
        )}
      </DialogHeader>
      <DialogBody>
        <dl className="divide-y divide-border rounded-md border border-border px-3">
          <RecoveryDetailRow label="Project">{running.project_name}</RecoveryDetailRow>
          <RecoveryDetailRow label="Started">
            <span title={running.started_at}>{format_relative_time(running.started_at) ?? running.started_at}</span>
          </RecoveryDetailRow>
          <RecoveryDetailRow label="Last seen alive">
            {lastSeen !== null ? (
              <span title={lastSeen}>{format_relative_time(lastSeen) ?? lastSeen}</span>
            ) : (
              <span className="italic text-muted-foreground">unknown — app didn&apos;t get a chance to record</span>
            )}
          </RecoveryDetailRow>
          <RecoveryDetailRow label="If stopped at last-seen">
            <span className="font-mono">{format_minutes(recovery_minutes(recovery))}</span>
          </RecoveryDetailRow>
        </dl>
        {error ? (
          <p role="alert" className="mt-3 text-sm text-destructive">
            {error}
          </p>
        ) : null}
      </DialogBody>
      <DialogFooter>
        <Button variant="ghost" busy={busy} onClick={() => void choose("discard")}>
          Discard
        </Button>
        <Button variant="outline" busy={busy} onClick={() => void choose("stop_at_last_seen")}>
          {stop_label}
        </Button>
        <Button busy={busy} onClick={() => void choose("keep")}>
          Keep running
        </Button>
      </DialogFooter>
    </ModalDialog>
  );
}

/** The running timer, on every screen: its task, the time so far, and a stop button; and
 * what became of this page's timer when it ended elsewhere. */
export function RunningTimerPill() {
  const { running, stop, silence, stopping, notice, dismissNotice } = useTimer();
  if (!running && notice === null) return null;
  return (
    <TimerPillBody
      key={running?.id ?? "notice"}
      running={running}
      stop={stop}
      silence={silence}
      stopping={stopping}
      notice={notice}
      dismissNotice={dismissNotice}
    />
  );
}

function TimerPillBody({
  running,
  stop,
  silence,
  stopping,
  notice,
  dismissNotice,
}: {
  running: RunningTimer | null;
  stop: () => Promise<void>;
  silence: TimerSilence | null;
  stopping: string | null;
  notice: string | null;
  dismissNotice: () => void;
}) {
  const navigate = useNavigate();
  const [now, set_now] = useState(() => Date.now());
  const [error, set_error] = useState<string | null>(null);

  const pill_ref = useRef<HTMLDivElement>(null);
  // The pill's element, for the header beneath it to keep clear of.
  const [pill_element, set_pill_element] = useState<HTMLDivElement | null>(null);
  const attach_pill = useCallback((element: HTMLDivElement | null) => {
    pill_ref.current = element;
    set_pill_element(element);
  }, []);

  useEffect(() => {
    const interval = window.setInterval(() => set_now(Date.now()), 1000);
    return () => window.clearInterval(interval);
  }, []);

  // The bars under the pill make room for it (see the root rules in the style sheet).
  useEffect(() => {
    const pill = pill_ref.current;
    const root = document.documentElement;
    if (!pill) return;
    const measure = () => root.style.setProperty("--timer-pill-width", `${pill.offsetWidth}px`);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    if (observer) observer.observe(pill);
    else measure();
    root.setAttribute("data-timer-pill", "");
    return () => {
      observer?.disconnect();
      root.removeAttribute("data-timer-pill");
      root.style.removeProperty("--timer-pill-width");
    };
  }, []);

  use_headers_clear_of(pill_element);

  const on_stop = async () => {
    set_error(null);
    // The pill goes with its timer: the focus goes to the task's own timer button when the
    // page shows it, else to the page's heading.
    const task_id = running?.task_id;
    focus_after_leaving(
      () =>
        task_id === undefined
          ? null
          : document.querySelector<HTMLElement>(`main [data-task-id="${task_id}"] button[aria-label="Start timer"]`),
      page_heading,
    );
    try {
      await stop();
    } catch (reason) {
      set_error(error_text(reason));
    }
  };

  const title = running ? running.task_title || "Untitled task" : "";
  const until = counted_until({ stopping, silence }, now);
  const [stop_waits] = use_overdue(stopping !== null, STOP_WAIT_SHOWN_MS);
  return (
    <div
      ref={attach_pill}
      role="group"
      aria-label="Timer"
      className={join_class_names(
        "fixed right-3 top-1 z-40 lg:top-3.5 flex max-w-[min(20rem,calc(100vw-1.5rem))] flex-col gap-1 border border-emerald-500/40 bg-emerald-50 py-1 pl-3 pr-1 text-emerald-900 shadow-lg shadow-emerald-900/10 dark:border-emerald-400/30 dark:bg-emerald-950 dark:text-emerald-100",
        error || silence !== null || notice !== null || stop_waits ? "rounded-xl" : "rounded-full",
        (silence !== null || stop_waits) && "border-amber-500/60 dark:border-amber-400/50",
      )}
    >
      {running ? (
        <div className="flex min-w-0 items-center gap-2">
          <Timer className="h-4 w-4 shrink-0 text-emerald-600 dark:text-emerald-400" aria-hidden="true" />
          <button
            type="button"
            title={title}
            onClick={() => {
              if (running.project_id > 0) void navigate(`/projects/${running.project_id}`);
            }}
            className="min-w-0 flex-1 cursor-pointer rounded-md text-left focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            <span dir="auto" className="block truncate text-left text-xs font-medium leading-4">
              {title}
            </span>
            <span className="block font-mono text-[11px] leading-4 tabular-nums text-emerald-700 dark:text-emerald-300">
              {format_elapsed(running.started_at, until)}
            </span>
          </button>
          <button
            type="button"
            aria-label="Stop timer"
            title="Stop timer"
            aria-disabled={stopping !== null || undefined}
            onClick={() => {
              if (stopping === null) void on_stop();
            }}
            className="inline-flex h-7 w-7 shrink-0 cursor-pointer items-center justify-center rounded-full text-emerald-700 transition-colors hover:bg-emerald-500/15 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring aria-disabled:cursor-default aria-disabled:opacity-50 aria-disabled:hover:bg-transparent dark:text-emerald-300"
          >
            <Square className="h-3.5 w-3.5 fill-current" aria-hidden="true" />
          </button>
        </div>
      ) : null}
      {running && stop_waits && stopping !== null ? (
        <p role="status" className="pb-1 pr-2 text-xs text-amber-800 dark:text-amber-300">
          Stopped at {CLOCK_FORMAT.format(parse_time(stopping) ?? now)}. Waiting for Tolvane to store it.
        </p>
      ) : running && silence !== null ? (
        <p role="status" className="pb-1 pr-2 text-xs text-amber-800 dark:text-amber-300">
          {silence.refused ? REFUSED_TEXT : UNREACHABLE_TEXT}
        </p>
      ) : null}
      {notice !== null ? (
        <div className="flex items-start gap-2">
          {running ? null : (
            <Timer className="mt-0.5 h-4 w-4 shrink-0 text-emerald-600 dark:text-emerald-400" aria-hidden="true" />
          )}
          <p role="status" className="min-w-0 flex-1 py-0.5 text-xs">
            {notice}
          </p>
          <button
            type="button"
            aria-label="Dismiss"
            title="Dismiss"
            onClick={dismissNotice}
            className="inline-flex h-6 w-6 shrink-0 cursor-pointer items-center justify-center rounded-full text-emerald-700 transition-colors hover:bg-emerald-500/15 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring dark:text-emerald-300"
          >
            <X className="h-3.5 w-3.5" aria-hidden="true" />
          </button>
        </div>
      ) : null}
      {error ? (
        <p role="alert" className="pb-1 pr-2 text-xs text-rose-700 dark:text-rose-300">
          {error}
        </p>
      ) : null}
    </div>
  );
}

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { Square, Timer } from "lucide-react";
import {
  discard_time_entry,
  get_running_timer,
  minutes_between,
  ping_core,
  start_time_entry,
  stop_time_entry,
  type RunningTimer,
} from "./time_log";
import { host_kind } from "../app/bridge";
import { Button } from "../kit/button";
import { error_text, format_elapsed, format_minutes, format_relative_time } from "../kit/format";
import { join_class_names } from "../kit/class_names";
import { DialogBody, DialogDescription, DialogFooter, DialogHeader, DialogTitle, ModalDialog } from "../kit/modal_dialog";
import { parse_time } from "../kit/time";
import { focus_after_leaving, page_heading } from "../kit/focus";

// The one running timer, mirrored from the time_log row whose ended_at is null. While it
// runs a heartbeat is kept in local storage, so that after a crash the next start can offer
// to stop the entry at the last moment the program was seen alive. In the desktop window
// page and core end together, so the page's own clock is the heartbeat. A browser tab
// outlives a killed host: there each beat is written only once the core has answered a
// cheap call within the beat, and while it does not, the pill says Tolvane is not reachable.

export const TIMER_HEARTBEAT_MS = 15000;
export const LAST_SEEN_KEY = "tolvane:timer:lastSeen";

export type RecoveryChoice = "keep" | "stop_at_last_seen" | "discard";

export interface TimerRecovery {
  running: RunningTimer;
  /** The last heartbeat of the previous run, or null when none (or an unreadable one) was left. */
  lastSeen: string | null;
}

export interface TimerState {
  running: RunningTimer | null;
  recovery: TimerRecovery | null;
  start: (task_id: number) => Promise<void>;
  stop: () => Promise<void>;
  applyRecovery: (choice: RecoveryChoice) => Promise<void>;
  /** Reads the running entry again (after a delete that may have taken it with it). */
  refresh: () => Promise<void>;
  /** The time of the last heartbeat the core confirmed while the current beat went
   * unanswered (the page cannot reach Tolvane); null while it answers. */
  unreachableSince: string | null;
}

export const UNREACHABLE_TEXT = "Tolvane is not reachable; the time since its last answer is not counted.";

const TimerContext = createContext<TimerState | null>(null);

/** The heartbeat left by the previous run, when it reads as a time. */
export function read_last_seen(): string | null {
  let value: string | null = null;
  try {
    value = localStorage.getItem(LAST_SEEN_KEY);
  } catch {
    return null;
  }
  return value !== null && parse_time(value) !== null ? value : null;
}

function write_last_seen(at: string = new Date().toISOString()): void {
  try {
    localStorage.setItem(LAST_SEEN_KEY, at);
  } catch {
    // Storage may be full or unavailable; the timer itself lives in the database.
  }
}

function remove_last_seen(): void {
  try {
    localStorage.removeItem(LAST_SEEN_KEY);
  } catch {
    // As above.
  }
}

/** Resolves true when the core answers within `within_ms`, false when it fails or is late. */
function core_answers(within_ms: number): Promise<boolean> {
  return new Promise((resolve) => {
    const late = window.setTimeout(() => resolve(false), within_ms);
    ping_core().then(
      () => {
        window.clearTimeout(late);
        resolve(true);
      },
      () => {
        window.clearTimeout(late);
        resolve(false);
      },
    );
  });
}

/** Where "stop at last-seen" stops the entry: the last heartbeat, else a minute after its start. */
export function recovery_stop_time(recovery: TimerRecovery): string {
  if (recovery.lastSeen !== null) return recovery.lastSeen;
  const start = parse_time(recovery.running.started_at);
  return new Date(start === null ? Date.now() : start + 60000).toISOString();
}

/** The minutes "stop at last-seen" will store (0 when the last heartbeat is not after the start). */
export function recovery_minutes(recovery: TimerRecovery): number {
  return minutes_between(recovery.running.started_at, recovery_stop_time(recovery));
}

export function TimerProvider({ children }: { children: ReactNode }) {
  const [running, set_running] = useState<RunningTimer | null>(null);
  const [recovery, set_recovery] = useState<TimerRecovery | null>(null);
  const [checked, set_checked] = useState(false);
  const [unreachable_since, set_unreachable_since] = useState<string | null>(null);
  const recovery_ref = useRef<TimerRecovery | null>(null);
  // Bumped by every start and stop: a refresh or start-up read that began earlier is stale.
  const generation = useRef(0);

  useEffect(() => {
    recovery_ref.current = recovery;
  }, [recovery]);

  useEffect(() => {
    let live = true;
    const last_seen = read_last_seen();
    const at_start = generation.current;
    get_running_timer().then(
      (row) => {
        if (!live) return;
        // A timer the user started meanwhile is not a leftover of the previous run.
        if (row && generation.current === at_start) {
          const found = { running: row, lastSeen: last_seen };
          recovery_ref.current = found;
          set_recovery(found);
        }
        set_checked(true);
      },
      () => {
        if (live) set_checked(true);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!running) return;
    if (host_kind() === "desktop") {
      const beat = () => write_last_seen();
      beat();
      const interval = window.setInterval(beat, TIMER_HEARTBEAT_MS);
      window.addEventListener("beforeunload", beat);
      document.addEventListener("visibilitychange", beat);
      return () => {
        window.clearInterval(interval);
        window.removeEventListener("beforeunload", beat);
        document.removeEventListener("visibilitychange", beat);
      };
    }
    // The browser host: a beat counts once the core has answered it. Before the page
    // unloads nothing is written, as there is no time to ask; the last confirmed beat stays.
    let live = true;
    let asking = false;
    let confirmed: string | null = null;
    const beat = () => {
      if (asking) return;
      asking = true;
      const asked_at = new Date().toISOString();
      void core_answers(TIMER_HEARTBEAT_MS).then((answered) => {
        asking = false;
        if (!live) return;
        if (answered) {
          confirmed = asked_at;
          write_last_seen(asked_at);
          set_unreachable_since(null);
        } else {
          set_unreachable_since((was) => was ?? confirmed ?? running.started_at);
        }
      });
    };
    beat();
    const interval = window.setInterval(beat, TIMER_HEARTBEAT_MS);
    document.addEventListener("visibilitychange", beat);
    return () => {
      live = false;
      window.clearInterval(interval);
      document.removeEventListener("visibilitychange", beat);
      set_unreachable_since(null);
    };
  }, [running]);

  // The key stays while a recovery waits for its answer: a second crash in the meantime
  // must still find the first run's last heartbeat.
  useEffect(() => {
    if (checked && !running && !recovery) remove_last_seen();
  }, [checked, running, recovery]);

  const start = useCallback(async (task_id: number) => {
    generation.current += 1;
    const timer = await start_time_entry(task_id);
    generation.current += 1;
    set_running(timer);
  }, []);

  const stop = useCallback(async () => {
    generation.current += 1;
    await stop_time_entry();
    generation.current += 1;
    set_running(null);
  }, []);

  const refresh = useCallback(async () => {
    const at_start = generation.current;
    const row = await get_running_timer();
    if (generation.current !== at_start || recovery_ref.current) return;
    set_running(row);
  }, []);

  const applyRecovery = useCallback(async (choice: RecoveryChoice) => {
    const current = recovery_ref.current;
    if (!current) return;
    if (choice === "keep") {
      set_running(current.running);
    } else if (choice === "stop_at_last_seen") {
      await stop_time_entry(current.running.id, recovery_stop_time(current));
      set_running(null);
    } else {
      await discard_time_entry(current.running.id);
      set_running(null);
    }
    generation.current += 1;
    recovery_ref.current = null;
    set_recovery(null);
  }, []);

  const value = useMemo<TimerState>(
    () => ({ running, recovery, start, stop, applyRecovery, refresh, unreachableSince: unreachable_since }),
    [running, recovery, start, stop, applyRecovery, refresh, unreachable_since],
  );
  return <TimerContext.Provider value={value}>{children}</TimerContext.Provider>;
}

export function useTimer(): TimerState {
  const state = useContext(TimerContext);
  if (!state) throw new Error("useTimer must be used inside a TimerProvider");
  return state;
}

function RecoveryDetailRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-baseline justify-between gap-4 py-1.5 text-sm">
      <dt className="shrink-0 text-muted-foreground">{label}</dt>
      <dd className="min-w-0 text-right">{children}</dd>
    </div>
  );
}

/** Asks, once at start-up, what to do with a timer the previous run left running. */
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
          <Timer className="h-5 w-5 text-emerald-600 dark:text-emerald-400" aria-hidden="true" />A timer was still running
        </DialogTitle>
        <DialogDescription>
          You had a timer on <span className="font-medium text-foreground">{running.task_title}</span> when the app last
          closed. What should we do with it?
        </DialogDescription>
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

/** The running timer, on every screen: its task, the time so far, and a stop button. */
export function RunningTimerPill() {
  const { running, stop, unreachableSince } = useTimer();
  if (!running) return null;
  return <TimerPillBody key={running.id} running={running} stop={stop} unreachableSince={unreachableSince} />;
}

function TimerPillBody({
  running,
  stop,
  unreachableSince,
}: {
  running: RunningTimer;
  stop: () => Promise<void>;
  unreachableSince: string | null;
}) {
  const navigate = useNavigate();
  const [now, set_now] = useState(() => Date.now());
  const [error, set_error] = useState<string | null>(null);

  const pill_ref = useRef<HTMLDivElement>(null);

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

  const title = running.task_title || "Untitled task";
  const on_stop = async () => {
    set_error(null);
    // The pill goes with its timer: the focus goes to the task's own timer button when the
    // page shows it, else to the page's heading.
    const task_id = running.task_id;
    focus_after_leaving(
      () => document.querySelector<HTMLElement>(`main [data-task-id="${task_id}"] button[aria-label="Start timer"]`),
      page_heading,
    );
    try {
      await stop();
    } catch (reason) {
      set_error(error_text(reason));
    }
  };

  return (
    <div
      ref={pill_ref}
      className={join_class_names(
        "fixed right-3 top-1 z-40 lg:top-3.5 flex max-w-[min(20rem,calc(100vw-1.5rem))] flex-col gap-1 border border-emerald-500/40 bg-emerald-50 py-1 pl-3 pr-1 text-emerald-900 shadow-lg shadow-emerald-900/10 dark:border-emerald-400/30 dark:bg-emerald-950 dark:text-emerald-100",
        error || unreachableSince !== null ? "rounded-xl" : "rounded-full",
        unreachableSince !== null && "border-amber-500/60 dark:border-amber-400/50",
      )}
    >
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
          <span className="block truncate text-xs font-medium leading-4">{title}</span>
          <span className="block font-mono text-[11px] leading-4 tabular-nums text-emerald-700 dark:text-emerald-300">
            {format_elapsed(running.started_at, unreachableSince !== null ? (parse_time(unreachableSince) ?? now) : now)}
          </span>
        </button>
        <button
          type="button"
          aria-label="Stop timer"
          title="Stop timer"
          onClick={() => void on_stop()}
          className="inline-flex h-7 w-7 shrink-0 cursor-pointer items-center justify-center rounded-full text-emerald-700 transition-colors hover:bg-emerald-500/15 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring dark:text-emerald-300"
        >
          <Square className="h-3.5 w-3.5 fill-current" aria-hidden="true" />
        </button>
      </div>
      {unreachableSince !== null ? (
        <p role="status" className="pb-1 pr-2 text-xs text-amber-800 dark:text-amber-300">
          {UNREACHABLE_TEXT}
        </p>
      ) : null}
      {error ? (
        <p role="alert" className="pb-1 pr-2 text-xs text-rose-700 dark:text-rose-300">
          {error}
        </p>
      ) : null}
    </div>
  );
}

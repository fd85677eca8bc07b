import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { Square, Timer, X } from "lucide-react";
import {
  discard_time_entry,
  get_running_timer,
  get_time_entry,
  minutes_between,
  start_time_entry,
  stop_time_entry,
  type RunningTimer,
} from "./time_log";
import { host_kind, refused_by_host } from "../bridge/bridge";
import { data_status } from "../bridge/commands/data";
import { use_headers_clear_of } from "../kit/pill_room";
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
// outlives a killed host, and other tabs share the timer: there each beat is written only
// once the core has answered within the beat, reading the running entry as it does, so a
// tab notices within a beat when its entry was stopped or discarded elsewhere. While the
// core does not answer, the pill says the time since its last answer is not counted, and
// when it answers again the user is asked, as after a crash, what to do with that time.
//
// The core tells when its current run started. A running entry started before that, and
// not confirmed by a beat this run answered, was left by a run that ended without stopping
// it: only that one is offered for recovery, not the timer of a reload or another tab.

export const TIMER_HEARTBEAT_MS = 15000;
export const LAST_SEEN_KEY = "tolvane:timer:lastSeen";
/** Which entry the last heartbeat confirmed, and in which run of the core ("id@run start"). */
export const SEEN_ENTRY_KEY = "tolvane:timer:seen";

declare global {
  interface Window {
    /** A shorter beat, set by an end-to-end test before the page loads. */
    __tolvane_timer_beat_ms?: number;
  }
}

/** The heartbeat's period: TIMER_HEARTBEAT_MS unless a test set a shorter one. However
 * often it beats, the core has TIMER_HEARTBEAT_MS to answer a beat. */
export function heartbeat_ms(): number {
  const set = typeof window === "undefined" ? undefined : window.__tolvane_timer_beat_ms;
  return typeof set === "number" && Number.isFinite(set) && set > 0 ? set : TIMER_HEARTBEAT_MS;
}

export type RecoveryChoice = "keep" | "stop_at_last_seen" | "discard";

export interface TimerRecovery {
  running: RunningTimer;
  /** The last heartbeat of the previous run, or null when none (or an unreadable one) was left. */
  lastSeen: string | null;
  /** "closed": the program ended without stopping the timer. "silence": the core did not
   * answer for more than a beat while this page kept the timer. */
  reason: "closed" | "silence";
  /** For a silence: how long the core went without answering, in milliseconds. */
  silentMs?: number;
}

/** The core does not answer the heartbeat: since when (the last answer), and whether it
 * refused this page's token rather than not answering at all. */
export interface TimerSilence {
  since: string;
  refused: boolean;
}

export interface TimerState {
  running: RunningTimer | null;
  recovery: TimerRecovery | null;
  start: (task_id: number) => Promise<void>;
  /** Stops this page's entry now, or at `at` (ISO) when given. */
  stop: (at?: string) => Promise<void>;
  applyRecovery: (choice: RecoveryChoice) => Promise<void>;
  /** Reads the running entry again (after a delete that may have taken it with it). */
  refresh: () => Promise<void>;
  /** Set while the current beat went unanswered; null while the core answers. */
  silence: TimerSilence | null;
  /** What happened to this page's timer elsewhere (stopped or discarded in another tab). */
  notice: string | null;
  dismissNotice: () => void;
}

export const UNREACHABLE_TEXT = "Tolvane is not reachable; the time since its last answer is not counted.";
export const REFUSED_TEXT =
  "Tolvane refuses this page's token; the time since its last answer is not counted. Open the address the program printed.";

const TimerContext = createContext<TimerState | null>(null);

function read_key(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** The heartbeat left by the previous run, when it reads as a time. */
export function read_last_seen(): string | null {
  const value = read_key(LAST_SEEN_KEY);
  return value !== null && parse_time(value) !== null ? value : null;
}

const seen_entry = (row: RunningTimer, run: string) => `${row.id}@${run}`;

function write_last_seen(at: string, row: RunningTimer, run: string | null): void {
  try {
    localStorage.setItem(LAST_SEEN_KEY, at);
    if (run !== null) localStorage.setItem(SEEN_ENTRY_KEY, seen_entry(row, run));
  } catch {
    // Storage may be full or unavailable; the timer itself lives in the database.
  }
}

function remove_last_seen(): void {
  try {
    localStorage.removeItem(LAST_SEEN_KEY);
    localStorage.removeItem(SEEN_ENTRY_KEY);
  } catch {
    // As above.
  }
}

/** When the core's current run started; null when it cannot be told. */
async function core_run(): Promise<string | null> {
  const status = await data_status();
  return typeof status.started_at === "string" && parse_time(status.started_at) !== null ? status.started_at : null;
}

/** The running entry and the start of the core's run (`known_run` when the core cannot
 * say which, though it answers). */
function read_core(known_run: string | null): Promise<[RunningTimer | null, string | null]> {
  return Promise.all([get_running_timer(), core_run().catch(() => known_run)]);
}

/** Whether the core's current run has seen `row` running: started in this run, or confirmed
 * by a heartbeat this run answered (later than `since_ms` when given). */
function seen_in_run(row: RunningTimer, run: string | null, since_ms?: number): boolean {
  if (run === null) return false;
  const started = parse_time(row.started_at);
  const run_start = parse_time(run);
  if (since_ms === undefined && started !== null && run_start !== null && started >= run_start) return true;
  if (read_key(SEEN_ENTRY_KEY) !== seen_entry(row, run)) return false;
  return since_ms === undefined || (parse_time(read_last_seen()) ?? -Infinity) > since_ms;
}

const same_entry = (a: RunningTimer | null, b: RunningTimer) => a !== null && a.id === b.id && a.started_at === b.started_at;

type Answer<T> = { ok: true; value: T } | { ok: false; reason: unknown };

/** The promise's outcome, or a failure when it takes longer than `within_ms`. */
function answered_within<T>(promise: Promise<T>, within_ms: number): Promise<Answer<T>> {
  return new Promise((resolve) => {
    const late = window.setTimeout(() => resolve({ ok: false, reason: "late" }), within_ms);
    promise.then(
      (value) => {
        window.clearTimeout(late);
        resolve({ ok: true, value });
      },
      (reason: unknown) => {
        window.clearTimeout(late);
        resolve({ ok: false, reason });
      },
    );
  });
}

/** What the page says when its timer ended elsewhere, from what the log holds now. */
async function ended_elsewhere_text(gone: RunningTimer, restarted: boolean): Promise<string> {
  const title = gone.task_title || "Untitled task";
  const entry = await get_time_entry(gone.id).catch(() => null);
  if (entry && entry.started_at === gone.started_at && entry.ended_at !== null) {
    return `The timer on ${title} was stopped elsewhere: ${format_minutes(entry.minutes)} recorded.`;
  }
  if (restarted) return `The timer on ${title} is not in the records Tolvane restarted with.`;
  return `The timer on ${title} was discarded elsewhere: no time was recorded.`;
}

/** A silence's length in words: "40 seconds", "2m", "1h 25m". */
export function silence_text(ms: number): string {
  const seconds = Math.max(1, Math.round(ms / 1000));
  if (seconds < 60) return seconds === 1 ? "1 second" : `${seconds} seconds`;
  return format_minutes(Math.round(seconds / 60));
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
  const [silence, set_silence] = useState<TimerSilence | null>(null);
  const [notice, set_notice] = useState<string | null>(null);
  const running_ref = useRef<RunningTimer | null>(null);
  const recovery_ref = useRef<TimerRecovery | null>(null);
  // When the core's run started, as it last said.
  const run_ref = useRef<string | null>(null);
  // Bumped by every start and stop: a refresh or start-up read that began earlier is stale.
  const generation = useRef(0);

  const show_running = useCallback((row: RunningTimer | null) => {
    running_ref.current = row;
    set_running(row);
  }, []);

  const ask = useCallback((found: TimerRecovery | null) => {
    recovery_ref.current = found;
    set_recovery(found);
  }, []);

  /** Takes the running entry the core reported: shown when this run has seen it, else
   * offered for recovery as one a run that ended without stopping it left. */
  const take_found = useCallback(
    (row: RunningTimer | null, run: string | null) => {
      if (row && !seen_in_run(row, run)) {
        show_running(null);
        ask({ running: row, lastSeen: read_last_seen(), reason: "closed" });
      } else {
        show_running(row);
      }
    },
    [ask, show_running],
  );

  /** This page's timer is no longer the running entry: says what became of it and shows
   * what runs now. */
  const ended_elsewhere = useCallback(
    async (gone: RunningTimer, now_running: RunningTimer | null, run: string | null, restarted: boolean) => {
      const at_start = generation.current;
      const text = await ended_elsewhere_text(gone, restarted);
      if (generation.current !== at_start) return;
      set_notice(text);
      take_found(now_running, run);
    },
    [take_found],
  );

  useEffect(() => {
    let live = true;
    const at_start = generation.current;
    read_core(null).then(
      ([row, run]) => {
        if (!live) return;
        run_ref.current = run;
        // A timer the user started meanwhile is not a leftover of the previous run.
        if (row && generation.current === at_start) take_found(row, run);
        set_checked(true);
      },
      () => {
        if (live) set_checked(true);
      },
    );
    return () => {
      live = false;
    };
  }, [take_found]);

  useEffect(() => {
    if (!running) return;
    const beat_ms = heartbeat_ms();
    if (host_kind() === "desktop") {
      const beat = () => write_last_seen(new Date().toISOString(), running, run_ref.current);
      beat();
      const interval = window.setInterval(beat, beat_ms);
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
    // The core answered for this timer just now (its start, the read that found it, or the
    // answer to the recovery question).
    let confirmed = new Date().toISOString();
    let missed = false;
    const beat = () => {
      if (asking) return;
      asking = true;
      const asked_at = new Date().toISOString();
      const at_start = generation.current;
      const asked = read_core(run_ref.current);
      void answered_within(asked, TIMER_HEARTBEAT_MS).then((answer) => {
        asking = false;
        if (!live || generation.current !== at_start) return;
        if (!answer.ok) {
          missed = true;
          const refused = refused_by_host(answer.reason);
          set_silence((was) => (was?.refused === refused ? was : { since: was?.since ?? confirmed, refused }));
          return;
        }
        const [row, run] = answer.value;
        const restarted = run_ref.current !== null && run !== run_ref.current;
        run_ref.current = run;
        if (!same_entry(row, running)) {
          void ended_elsewhere(running, row, run, restarted);
          return;
        }
        // After more than a beat without an answer the time since the last one is the
        // user's to count, unless another tab had it confirmed meanwhile.
        if (missed && !seen_in_run(running, run, Date.now() - beat_ms)) {
          // The last answer for this entry, here or in another tab.
          const elsewhere = seen_in_run(running, run, parse_time(confirmed) ?? 0) ? read_last_seen() : null;
          show_running(null);
          const last = elsewhere ?? confirmed;
          ask({
            running,
            lastSeen: last,
            reason: restarted && !seen_in_run(running, run) ? "closed" : "silence",
            silentMs: Date.now() - (parse_time(last) ?? Date.now()),
          });
          return;
        }
        missed = false;
        confirmed = asked_at;
        write_last_seen(asked_at, running, run);
        set_silence(null);
      });
    };
    beat();
    const interval = window.setInterval(beat, beat_ms);
    document.addEventListener("visibilitychange", beat);
    return () => {
      live = false;
      window.clearInterval(interval);
      document.removeEventListener("visibilitychange", beat);
      set_silence(null);
    };
  }, [running, ask, ended_elsewhere, show_running]);

  // While a recovery question is open, another tab may answer it: the entry ends there, or
  // it is kept there and its beats come in. The question then goes, within a beat.
  useEffect(() => {
    if (!recovery || host_kind() === "desktop") return;
    let live = true;
    const raised = Date.now();
    const check = () => {
      void read_core(run_ref.current).then(
        ([row, run]) => {
          if (!live || recovery_ref.current !== recovery) return;
          if (!same_entry(row, recovery.running)) {
            ask(null);
            void ended_elsewhere(recovery.running, row, run, false);
          } else if (seen_in_run(row!, run, raised)) {
            ask(null);
            show_running(row);
          }
        },
        () => undefined,
      );
    };
    const interval = window.setInterval(check, heartbeat_ms());
    return () => {
      live = false;
      window.clearInterval(interval);
    };
  }, [recovery, ask, ended_elsewhere, show_running]);

  // A tab without a timer learns of one started in another tab when that tab's first beat
  // is stored.
  useEffect(() => {
    const on_storage = (event: StorageEvent) => {
      if (event.key !== LAST_SEEN_KEY || event.newValue === null) return;
      if (running_ref.current || recovery_ref.current) return;
      const at_start = generation.current;
      void read_core(run_ref.current).then(
        ([row, run]) => {
          if (generation.current !== at_start || running_ref.current || recovery_ref.current) return;
          run_ref.current = run;
          if (row) take_found(row, run);
        },
        () => undefined,
      );
    };
    window.addEventListener("storage", on_storage);
    return () => window.removeEventListener("storage", on_storage);
  }, [take_found]);

  // The key stays while a recovery waits for its answer: a second crash in the meantime
  // must still find the first run's last heartbeat.
  useEffect(() => {
    if (checked && !running && !recovery) remove_last_seen();
  }, [checked, running, recovery]);

  const start = useCallback(
    async (task_id: number) => {
      generation.current += 1;
      const timer = await start_time_entry(task_id);
      generation.current += 1;
      set_notice(null);
      show_running(timer);
    },
    [show_running],
  );

  // Stops this page's entry, not whichever runs now: another tab may have started one.
  const stop = useCallback(async (at?: string) => {
    const current = running_ref.current;
    generation.current += 1;
    const stopped = await (at === undefined ? stop_time_entry(current?.id) : stop_time_entry(current?.id, at));
    generation.current += 1;
    if (current && !stopped) {
      const [row, run] = await read_core(run_ref.current);
      await ended_elsewhere(current, row, run, false);
    } else {
      show_running(null);
    }
  }, [ended_elsewhere, show_running]);

  const refresh = useCallback(async () => {
    const at_start = generation.current;
    const row = await get_running_timer();
    if (generation.current !== at_start || recovery_ref.current) return;
    show_running(row);
  }, [show_running]);

  const applyRecovery = useCallback(
    async (choice: RecoveryChoice) => {
      const current = recovery_ref.current;
      if (!current) return;
      if (choice === "keep") {
        show_running(current.running);
      } else if (choice === "stop_at_last_seen") {
        await stop_time_entry(current.running.id, recovery_stop_time(current));
        show_running(null);
      } else {
        await discard_time_entry(current.running.id);
        show_running(null);
      }
      generation.current += 1;
      ask(null);
    },
    [ask, show_running],
  );

  const dismissNotice = useCallback(() => set_notice(null), []);

  const value = useMemo<TimerState>(
    () => ({ running, recovery, start, stop, applyRecovery, refresh, silence, notice, dismissNotice }),
    [running, recovery, start, stop, applyRecovery, refresh, silence, notice, dismissNotice],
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
  const { running, stop, silence, notice, dismissNotice } = useTimer();
  if (!running && notice === null) return null;
  return (
    <TimerPillBody
      key={running?.id ?? "notice"}
      running={running}
      stop={stop}
      silence={silence}
      notice={notice}
      dismissNotice={dismissNotice}
    />
  );
}

function TimerPillBody({
  running,
  stop,
  silence,
  notice,
  dismissNotice,
}: {
  running: RunningTimer | null;
  stop: () => Promise<void>;
  silence: TimerSilence | null;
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
  // While the core does not answer, the time stops at its last answer.
  const until = silence !== null ? (parse_time(silence.since) ?? now) : now;
  return (
    <div
      ref={attach_pill}
      role="group"
      aria-label="Timer"
      className={join_class_names(
        "fixed right-3 top-1 z-40 lg:top-3.5 flex max-w-[min(20rem,calc(100vw-1.5rem))] flex-col gap-1 border border-emerald-500/40 bg-emerald-50 py-1 pl-3 pr-1 text-emerald-900 shadow-lg shadow-emerald-900/10 dark:border-emerald-400/30 dark:bg-emerald-950 dark:text-emerald-100",
        error || silence !== null || notice !== null ? "rounded-xl" : "rounded-full",
        silence !== null && "border-amber-500/60 dark:border-amber-400/50",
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
            onClick={() => void on_stop()}
            className="inline-flex h-7 w-7 shrink-0 cursor-pointer items-center justify-center rounded-full text-emerald-700 transition-colors hover:bg-emerald-500/15 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring dark:text-emerald-300"
          >
            <Square className="h-3.5 w-3.5 fill-current" aria-hidden="true" />
          </button>
        </div>
      ) : null}
      {running && silence !== null ? (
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

/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { createContext, useCallback, useContext, useEffect, useMemo } from "react";
import { useMutation, useMutationState, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import {
  discard_time_entry,
  get_running_timer,
  get_time_entry,
  minutes_between,
  start_time_entry,
  stop_time_entry,
  task_exists,
  type RunningTimer,
} from "./time_log";
import type { TimeLogRecord } from "./records";
import { host_kind, refused_by_host, unanswered_by_host } from "../bridge/bridge";
import { data_status } from "../bridge/commands/data";
import { format_minutes } from "../kit/format";
import { parse_time } from "../kit/time";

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
//
// What the page knows of the timer is one record in the query cache (TIMER): the heartbeat
// is its query, which goes on beating in a hidden tab; each beat's answer is judged by
// judge_beat. Start, stop and the recovery's answers are writes that put their outcome into
// that record; a write gives up a beat still on its way, which began before it.

export const TIMER_HEARTBEAT_MS = 15000;
export const LAST_SEEN_KEY = "tolvane:timer:lastSeen";
/** Which entry the last heartbeat confirmed, and in which run of the core ("id@run start"). */
export const SEEN_ENTRY_KEY = "tolvane:timer:seen";

export const TIMER = ["timer"] as const;
/** The key of a stop, whose state the pill shows while it waits for the core. */
export const TIMER_STOP = ["timer", "stop"] as const;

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
  /** Stops this page's entry at `at` (ISO) when given; else at the moment of the call, and
   * while the core does not answer the stop waits for it. */
  stop: (at?: string) => Promise<void>;
  applyRecovery: (choice: RecoveryChoice) => Promise<void>;
  /** Reads the running entry again (after a delete that may have taken it with it). */
  refresh: () => Promise<void>;
  /** Set while the current beat went unanswered; null while the core answers. */
  silence: TimerSilence | null;
  /** The time a stop was asked for while it waits to be stored; null otherwise. */
  stopping: string | null;
  /** What happened to this page's timer elsewhere (stopped or discarded in another tab). */
  notice: string | null;
  dismissNotice: () => void;
}

export const UNREACHABLE_TEXT = "Tolvane is not reachable; the time since its last answer is not counted.";
export const REFUSED_TEXT =
  "Tolvane refuses this page's token; the time since its last answer is not counted. Open the address the program printed.";

/** What the page knows of the timer, kept in the cache under TIMER. */
export interface TimerView {
  running: RunningTimer | null;
  recovery: TimerRecovery | null;
  silence: TimerSilence | null;
  notice: string | null;
  /** When the core's run started, as it last said. */
  run: string | null;
  /** When the core last answered for the running entry (its start, the read that found it,
   * the answer to the recovery question, or a beat). */
  confirmed: string | null;
  /** A beat went unanswered since the last confirmed one. */
  missed: boolean;
  /** When the recovery question was raised (ms since the epoch). */
  raised: number | null;
  /** When the first beat for the running entry asked (ms since the epoch): the beats come
   * a whole number of beats after it, however long each answer takes. */
  phase: number | null;
  /** The start-up read has come back, or failed. */
  checked: boolean;
}

const IDLE: TimerView = {
  running: null,
  recovery: null,
  silence: null,
  notice: null,
  run: null,
  confirmed: null,
  missed: false,
  raised: null,
  phase: null,
  checked: false,
};

/** The first time the page knows it is alive again: nothing is due. */
const confirmed_now = (view: TimerView, running: RunningTimer | null): TimerView => ({
  ...view,
  running,
  recovery: null,
  silence: null,
  confirmed: new Date().toISOString(),
  missed: false,
  raised: null,
  phase: null,
});

export const TimerContext = createContext<TimerState | null>(null);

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

/** What the heartbeats have left in local storage, as a beat's judgement reads it. */
export interface StoredBeat {
  /** SEEN_ENTRY_KEY: "id@run start". */
  seen: string | null;
  /** LAST_SEEN_KEY, when it reads as a time. */
  lastSeen: string | null;
}

const stored_beat = (): StoredBeat => ({ seen: read_key(SEEN_ENTRY_KEY), lastSeen: read_last_seen() });

/** Whether the core's current run has seen `row` running: started in this run, or confirmed
 * by a heartbeat this run answered (later than `since_ms` when given). */
function seen_in_run(stored: StoredBeat, row: RunningTimer, run: string | null, since_ms?: number): boolean {
  if (run === null) return false;
  const started = parse_time(row.started_at);
  const run_start = parse_time(run);
  if (since_ms === undefined && started !== null && run_start !== null && started >= run_start) return true;
  if (stored.seen !== seen_entry(row, run)) return false;
  return since_ms === undefined || (parse_time(stored.lastSeen) ?? -Infinity) > since_ms;
}

const same_entry = (a: RunningTimer | null, b: RunningTimer) => a !== null && a.id === b.id && a.started_at === b.started_at;

/** A beat's answer: the running entry and the core's run, or why there was none in time. */
export type BeatAnswer =
  | { ok: true; row: RunningTimer | null; run: string | null }
  | { ok: false; refused: boolean };

/** What else a beat's judgement reads. */
export interface BeatFacts {
  /** When the beat asked (ISO) and now (ms). */
  askedAt: string;
  now: number;
  beatMs: number;
  stored: StoredBeat;
  /** A stop of the running entry waits for the core. */
  stopping: boolean;
}

/** The judgement of one beat of a running timer. */
export type BeatOutcome =
  /** No answer within the beat: the time since the last answer is not counted. */
  | { kind: "missed"; silence: TimerSilence }
  /** The core answered for the entry: the beat is written. */
  | { kind: "confirmed"; run: string | null }
  /** The entry no longer runs: it was stopped, discarded or deleted elsewhere. */
  | { kind: "ended_elsewhere"; gone: RunningTimer; row: RunningTimer | null; run: string | null; restarted: boolean }
  /** The core answered again after a silence nobody confirmed: the user is asked. */
  | { kind: "ask"; recovery: TimerRecovery; run: string | null };

/** Judges one beat of `view`'s running timer from its answer. Pure: what it reads of
 * storage and the clock comes in `facts`. */
export function judge_beat(view: TimerView & { running: RunningTimer }, answer: BeatAnswer, facts: BeatFacts): BeatOutcome {
  const { running } = view;
  if (!answer.ok) {
    const was = view.silence;
    const silence = was?.refused === answer.refused ? was : { since: was?.since ?? view.confirmed ?? facts.askedAt, refused: answer.refused };
    return { kind: "missed", silence };
  }
  const { row, run } = answer;
  const restarted = view.run !== null && run !== view.run;
  if (!same_entry(row, running)) return { kind: "ended_elsewhere", gone: running, row, run, restarted };
  // After more than a beat without an answer the time since the last one is the user's to
  // count, unless another tab had it confirmed meanwhile, or the user stopped it meanwhile
  // (the stop keeps the moment it was asked for).
  if (view.missed && !facts.stopping && !seen_in_run(facts.stored, running, run, facts.now - facts.beatMs)) {
    const confirmed = view.confirmed ?? facts.askedAt;
    // The last answer for this entry, here or in another tab.
    const elsewhere = seen_in_run(facts.stored, running, run, parse_time(confirmed) ?? 0) ? facts.stored.lastSeen : null;
    const last = elsewhere ?? confirmed;
    return {
      kind: "ask",
      run,
      recovery: {
        running,
        lastSeen: last,
        reason: restarted && !seen_in_run(facts.stored, running, run) ? "closed" : "silence",
        silentMs: facts.now - (parse_time(last) ?? facts.now),
      },
    };
  }
  return { kind: "confirmed", run };
}

/** What the page says when its timer ended elsewhere, from what the log holds now: the
 * entry as stored (null when it is gone) and whether its task is still there. */
export function ended_elsewhere_words(gone: RunningTimer, entry: TimeLogRecord | null, task_there: boolean, restarted: boolean): string {
  const title = gone.task_title || "Untitled task";
  if (entry && entry.started_at === gone.started_at && entry.ended_at !== null) {
    return `The timer on ${title} was stopped elsewhere: ${format_minutes(entry.minutes)} recorded.`;
  }
  if (restarted) return `The timer on ${title} is not in the records Tolvane restarted with.`;
  if (!task_there) return `The timer on ${title} was stopped elsewhere and its task deleted, with the time it recorded.`;
  return `The timer on ${title} was discarded elsewhere: no time was recorded.`;
}

async function ended_elsewhere_text(gone: RunningTimer, restarted: boolean): Promise<string> {
  const [entry, task_there] = await Promise.all([
    get_time_entry(gone.id).catch(() => null),
    task_exists(gone.task_id).catch(() => true),
  ]);
  return ended_elsewhere_words(gone, entry, task_there, restarted);
}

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

/** Where the running timer's count ends at `now`: a stop on its way ends it at its moment;
 * while the core does not answer, it stops at the last answer. */
export function counted_until(timer: Pick<TimerState, "silence" | "stopping">, now: number): number {
  if (timer.stopping !== null) return parse_time(timer.stopping) ?? now;
  if (timer.silence !== null) return parse_time(timer.silence.since) ?? now;
  return now;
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

/** Takes the running entry the core reported: shown when this run has seen it, else
 * offered for recovery as one a run that ended without stopping it left. */
function take_found(view: TimerView, row: RunningTimer | null, run: string | null): TimerView {
  if (row && !seen_in_run(stored_beat(), row, run)) {
    return { ...view, run, running: null, silence: null, recovery: { running: row, lastSeen: read_last_seen(), reason: "closed" }, raised: Date.now() };
  }
  return confirmed_now({ ...view, run }, row);
}

/** This page's timer is no longer the running entry: says what became of it and shows
 * what runs now. */
async function ended_elsewhere(view: TimerView, gone: RunningTimer, row: RunningTimer | null, run: string | null, restarted: boolean): Promise<TimerView> {
  const notice = await ended_elsewhere_text(gone, restarted);
  return take_found({ ...view, notice, recovery: null }, row, run);
}

/** One beat: what the cache's timer record becomes once the core answered it (or not). */
async function beat(client: QueryClient, signal: AbortSignal): Promise<TimerView> {
  const was = client.getQueryData<TimerView>(TIMER);
  if (was === undefined) {
    // Start-up: a timer found running is shown, or offered for recovery.
    try {
      const [row, run] = await read_core(null);
      return take_found({ ...IDLE, checked: true }, row, run);
    } catch {
      return { ...IDLE, checked: true };
    }
  }
  if (host_kind() === "desktop") {
    // Page and core end together: the page's clock is the heartbeat; a read again takes
    // what runs now.
    if (was.recovery) return was;
    const row = await get_running_timer();
    return { ...was, running: row };
  }
  if (was.running) {
    const running = was.running;
    const asked_at = new Date().toISOString();
    const phase = was.phase ?? Date.parse(asked_at);
    const answer = await answered_within(read_core(was.run), TIMER_HEARTBEAT_MS);
    const facts: BeatFacts = {
      askedAt: asked_at,
      now: Date.now(),
      beatMs: heartbeat_ms(),
      stored: stored_beat(),
      stopping: client.isMutating({ mutationKey: TIMER_STOP }) > 0,
    };
    const outcome = judge_beat(
      { ...was, running },
      answer.ok ? { ok: true, row: answer.value[0], run: answer.value[1] } : { ok: false, refused: refused_by_host(answer.reason) },
      facts,
    );
    switch (outcome.kind) {
      case "missed":
        return { ...was, phase, missed: true, silence: outcome.silence };
      case "confirmed":
        if (!signal.aborted) write_last_seen(asked_at, running, outcome.run);
        return { ...was, phase, run: outcome.run, missed: false, confirmed: asked_at, silence: null };
      case "ask":
        return { ...was, run: outcome.run, running: null, silence: null, recovery: outcome.recovery, raised: facts.now };
      case "ended_elsewhere":
        return ended_elsewhere({ ...was, silence: null }, outcome.gone, outcome.row, outcome.run, outcome.restarted);
    }
  }
  if (was.recovery) {
    // While the question is open, another tab may answer it: the entry ends there, or it
    // is kept there and its beats come in. The question then goes, within a beat.
    const { recovery } = was;
    let found: [RunningTimer | null, string | null];
    try {
      found = await read_core(was.run);
    } catch {
      return was;
    }
    const [row, run] = found;
    if (!same_entry(row, recovery.running)) return ended_elsewhere({ ...was, run }, recovery.running, row, run, false);
    if (seen_in_run(stored_beat(), row!, run, was.raised ?? Date.now())) return confirmed_now({ ...was, run }, row);
    return was;
  }
  // Nothing runs here: another tab may have started a timer.
  try {
    const [row, run] = await read_core(was.run);
    return row ? take_found({ ...was, run }, row, run) : { ...was, run };
  } catch {
    return was;
  }
}

/** How long until the next beat: a whole number of beats after the first, whenever the
 * cache asks (it asks again at every change of the query); false while nothing runs. */
function until_next_beat(view: TimerView | undefined): number | false {
  const phase = view?.running ? view.phase : view?.recovery ? view.raised : undefined;
  if (phase === undefined) return false;
  const beat_ms = heartbeat_ms();
  if (phase === null) return beat_ms;
  const into = (((Date.now() - phase) % beat_ms) + beat_ms) % beat_ms;
  return beat_ms - into;
}

type StopVariables = { entry: RunningTimer | null; at: string };
type RecoveryVariables = { recovery: TimerRecovery; choice: RecoveryChoice };

/** The timer's state for the one provider where every page is: its heartbeat and its writes. */
export function use_timer_state(): TimerState {
  const client = useQueryClient();
  const browser = host_kind() === "browser";
  const { data: view = IDLE } = useQuery({
    queryKey: TIMER,
    queryFn: ({ signal }) => beat(client, signal),
    staleTime: 0,
    gcTime: Infinity,
    refetchOnWindowFocus: browser,
    refetchInterval: (query) => (browser ? until_next_beat(query.state.data) : false),
    refetchIntervalInBackground: true,
  });

  /** Puts a write's outcome into the timer record, giving up a beat that began before it. */
  const settle_view = useCallback(
    async (change: (view: TimerView) => TimerView) => {
      await client.cancelQueries({ queryKey: TIMER });
      client.setQueryData<TimerView>(TIMER, (was) => change(was ?? { ...IDLE, checked: true }));
    },
    [client],
  );
  const give_up_beats = useCallback(() => client.cancelQueries({ queryKey: TIMER }), [client]);

  const starting = useMutation({
    mutationFn: (task_id: number) => start_time_entry(task_id),
    onMutate: give_up_beats,
    onSuccess: async (timer) => {
      await settle_view((was) => ({ ...confirmed_now(was, timer), notice: null }));
    },
  });

  const stop_options = {
    mutationKey: TIMER_STOP,
    mutationFn: ({ entry, at }: StopVariables) => stop_time_entry(entry?.id, at),
    onMutate: give_up_beats,
    onSuccess: async (stopped: TimeLogRecord | null, { entry }: StopVariables) => {
      if (entry && !stopped) {
        await give_up_beats();
        const [row, run] = await read_core(client.getQueryData<TimerView>(TIMER)?.run ?? null);
        const view = await ended_elsewhere(client.getQueryData<TimerView>(TIMER) ?? IDLE, entry, row, run, false);
        await settle_view(() => view);
      } else {
        await settle_view((was) => ({ ...was, running: null, silence: null, missed: false }));
      }
    },
  };
  // A stop the user asked for waits for the core while it does not answer; the moment
  // asked for is what is stored. One asked for with its moment (a delete's) does not wait.
  const stopping = useMutation({ ...stop_options, retry: (_count, error) => unanswered_by_host(error), retryDelay: () => heartbeat_ms() });
  const stopping_at = useMutation(stop_options);

  const answering = useMutation({
    mutationFn: async ({ recovery, choice }: RecoveryVariables) => {
      if (choice === "stop_at_last_seen") await stop_time_entry(recovery.running.id, recovery_stop_time(recovery));
      else if (choice === "discard") await discard_time_entry(recovery.running.id);
    },
    onMutate: give_up_beats,
    onSuccess: async (_none, { recovery, choice }) => {
      await settle_view((was) => confirmed_now(was, choice === "keep" ? recovery.running : null));
    },
  });

  const stop_time = useMutationState({
    filters: { mutationKey: TIMER_STOP, status: "pending" },
    select: (mutation) => (mutation.state.variables as StopVariables).at,
  });

  // A tab without a timer learns of one started in another tab when that tab's first beat
  // is stored.
  const idle = view.running === null && view.recovery === null;
  useEffect(() => {
    if (!idle) return;
    const on_storage = (event: StorageEvent) => {
      if (event.key !== LAST_SEEN_KEY || event.newValue === null) return;
      void client.refetchQueries({ queryKey: TIMER });
    };
    window.addEventListener("storage", on_storage);
    return () => window.removeEventListener("storage", on_storage);
  }, [client, idle]);

  // A timer taken anew (started, kept, found) has its first beat at once in the browser host.
  const running_entry = view.running === null ? null : `${view.running.id}@${view.running.started_at}`;
  useEffect(() => {
    if (browser && running_entry !== null) void client.refetchQueries({ queryKey: TIMER });
  }, [client, browser, running_entry]);

  // The desktop window's heartbeat is the page's clock. Before the page unloads nothing is
  // written in the browser host, as there is no time to ask; the last confirmed beat stays.
  const { running, run } = view;
  useEffect(() => {
    if (!running || browser) return;
    const beat = () => write_last_seen(new Date().toISOString(), running, run);
    beat();
    const interval = window.setInterval(beat, heartbeat_ms());
    window.addEventListener("beforeunload", beat);
    document.addEventListener("visibilitychange", beat);
    return () => {
      window.clearInterval(interval);
      window.removeEventListener("beforeunload", beat);
      document.removeEventListener("visibilitychange", beat);
    };
  }, [running, run, browser]);

  // The key stays while a recovery waits for its answer: a second crash in the meantime
  // must still find the first run's last heartbeat.
  useEffect(() => {
    if (view.checked && !view.running && !view.recovery) remove_last_seen();
  }, [view.checked, view.running, view.recovery]);

  const { mutateAsync: start_async } = starting;
  const { mutateAsync: stop_async } = stopping;
  const { mutateAsync: stop_at_async } = stopping_at;
  const { mutateAsync: answer_async } = answering;
  const start = useCallback(async (task_id: number) => void (await start_async(task_id)), [start_async]);
  // Stops this page's entry, not whichever runs now: another tab may have started one.
  const stop = useCallback(
    async (at?: string) => {
      const entry = client.getQueryData<TimerView>(TIMER)?.running ?? null;
      // A second click while the first stop waits asks for nothing more.
      if (at === undefined && client.isMutating({ mutationKey: TIMER_STOP }) > 0) return;
      if (at === undefined) await stop_async({ entry, at: new Date().toISOString() });
      else await stop_at_async({ entry, at });
    },
    [client, stop_async, stop_at_async],
  );
  const refresh = useCallback(() => client.refetchQueries({ queryKey: TIMER }), [client]);
  const applyRecovery = useCallback(
    async (choice: RecoveryChoice) => {
      const recovery = client.getQueryData<TimerView>(TIMER)?.recovery;
      if (recovery) await answer_async({ recovery, choice });
    },
    [client, answer_async],
  );
  const dismissNotice = useCallback(() => client.setQueryData<TimerView>(TIMER, (was) => was && { ...was, notice: null }), [client]);

  const { recovery, silence, notice } = view;
  const stop_at = stop_time.at(-1) ?? null;
  return useMemo<TimerState>(
    () => ({ running, recovery, start, stop, applyRecovery, refresh, silence, stopping: stop_at, notice, dismissNotice }),
    [running, recovery, start, stop, applyRecovery, refresh, silence, stop_at, notice, dismissNotice],
  );
}

export function useTimer(): TimerState {
  const state = useContext(TimerContext);
  if (!state) throw new Error("useTimer must be used inside a TimerProvider");
  return state;
}

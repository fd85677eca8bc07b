import { describe, expect, it } from "vitest";
import { ended_elsewhere_words, judge_beat, type BeatAnswer, type BeatFacts, type BeatOutcome, type TimerView } from "./timer";
import type { RunningTimer } from "./time_log";
import type { TimeLogRecord } from "./records";

// The judgement of one heartbeat of a running timer in the browser host, case by case.

const NOW = Date.parse("2025-06-15T12:00:00.000Z");
const BEAT = 15000;
const iso = (ms: number) => new Date(ms).toISOString();
const RUN = iso(NOW - 600000);
const ENTRY: RunningTimer = {
  id: 7,
  task_id: 3,
  started_at: iso(NOW - 3600000),
  task_title: "Write the parser",
  project_id: 2,
  project_name: "atlas",
};
const OTHER: RunningTimer = { ...ENTRY, id: 12, task_title: "Ship the docs", started_at: iso(NOW - 5000) };

const view = (over: Partial<TimerView> = {}): TimerView & { running: RunningTimer } => ({
  recovery: null,
  silence: null,
  notice: null,
  run: RUN,
  confirmed: iso(NOW - BEAT),
  missed: false,
  raised: null,
  phase: NOW - 4 * BEAT,
  checked: true,
  ...over,
  ...{ running: ENTRY },
});
const facts = (over: Partial<BeatFacts> = {}): BeatFacts => ({
  askedAt: iso(NOW),
  now: NOW,
  beatMs: BEAT,
  stored: { seen: `${ENTRY.id}@${RUN}`, lastSeen: iso(NOW - BEAT) },
  stopping: false,
  ...over,
});
const answered = (row: RunningTimer | null, run: string | null = RUN): BeatAnswer => ({ ok: true, row, run });
const LATE: BeatAnswer = { ok: false, refused: false };
const REFUSED: BeatAnswer = { ok: false, refused: true };
// Silent for a minute: the last answer here and in storage is a minute old.
const SILENT = { missed: true, confirmed: iso(NOW - 60000) };
const SILENT_STORED = { seen: `${ENTRY.id}@${RUN}`, lastSeen: iso(NOW - 60000) };

const cases: [string, TimerView & { running: RunningTimer }, BeatAnswer, BeatFacts, BeatOutcome][] = [
  ["an answer for the entry confirms the beat", view(), answered(ENTRY), facts(), { kind: "confirmed", run: RUN }],
  ["an answer from a restarted core within a beat confirms it in the new run", view(), answered(ENTRY, iso(NOW - 1000)), facts(), { kind: "confirmed", run: iso(NOW - 1000) }],
  ["no answer in time is a miss, silent since the last answer", view(), LATE, facts(), { kind: "missed", silence: { since: iso(NOW - BEAT), refused: false } }],
  ["a refused token is a miss that says so", view(), REFUSED, facts(), { kind: "missed", silence: { since: iso(NOW - BEAT), refused: true } }],
  [
    "a second miss keeps when the silence began",
    view({ missed: true, silence: { since: iso(NOW - 45000), refused: false } }),
    LATE,
    facts(),
    { kind: "missed", silence: { since: iso(NOW - 45000), refused: false } },
  ],
  [
    "an answer after a silence asks what to do with that time",
    view(SILENT),
    answered(ENTRY),
    facts({ stored: SILENT_STORED }),
    { kind: "ask", run: RUN, recovery: { running: ENTRY, lastSeen: iso(NOW - 60000), reason: "silence", silentMs: 60000 } },
  ],
  [
    "an answer after a silence takes the later beat another tab stored meanwhile",
    view({ ...SILENT, confirmed: iso(NOW - 90000) }),
    answered(ENTRY),
    facts({ stored: SILENT_STORED }),
    { kind: "ask", run: RUN, recovery: { running: ENTRY, lastSeen: iso(NOW - 60000), reason: "silence", silentMs: 60000 } },
  ],
  [
    "an answer after a silence that another tab confirmed within the beat is no question",
    view(SILENT),
    answered(ENTRY),
    facts({ stored: { seen: `${ENTRY.id}@${RUN}`, lastSeen: iso(NOW - 2000) } }),
    { kind: "confirmed", run: RUN },
  ],
  [
    "an answer after a silence from a new run that never saw the entry asks as after a crash",
    view(SILENT),
    answered(ENTRY, iso(NOW - 20000)),
    facts({ stored: SILENT_STORED }),
    { kind: "ask", run: iso(NOW - 20000), recovery: { running: ENTRY, lastSeen: iso(NOW - 60000), reason: "closed", silentMs: 60000 } },
  ],
  ["an answer after a silence while a stop waits is no question", view(SILENT), answered(ENTRY), facts({ stored: SILENT_STORED, stopping: true }), { kind: "confirmed", run: RUN }],
  [
    "no entry running: it ended elsewhere",
    view(),
    answered(null),
    facts(),
    { kind: "ended_elsewhere", gone: ENTRY, row: null, run: RUN, restarted: false },
  ],
  [
    "another entry running: this one ended elsewhere and the other shows",
    view(),
    answered(OTHER),
    facts(),
    { kind: "ended_elsewhere", gone: ENTRY, row: OTHER, run: RUN, restarted: false },
  ],
  [
    "the same id with another start is another entry (a restored database)",
    view(),
    answered({ ...ENTRY, started_at: iso(NOW - 7200000) }, iso(NOW - 1000)),
    facts(),
    { kind: "ended_elsewhere", gone: ENTRY, row: { ...ENTRY, started_at: iso(NOW - 7200000) }, run: iso(NOW - 1000), restarted: true },
  ],
];

describe("one beat of a running timer", () => {
  it.each(cases)("%s", (_name, was, answer, given, outcome) => {
    expect(judge_beat(was, answer, given)).toEqual(outcome);
  });
});

describe("what a tab says when its timer ended elsewhere", () => {
  const stopped = (minutes: number): TimeLogRecord => ({ ...ENTRY, ended_at: iso(NOW), minutes, note: null });
  it.each<[string, TimeLogRecord | null, boolean, boolean, string]>([
    ["stopped", stopped(16), true, false, "The timer on Write the parser was stopped elsewhere: 16m recorded."],
    ["stopped, then its task deleted", null, false, false, "The timer on Write the parser was stopped elsewhere and its task deleted, with the time it recorded."],
    ["discarded", null, true, false, "The timer on Write the parser was discarded elsewhere: no time was recorded."],
    ["gone with a restore", null, true, true, "The timer on Write the parser is not in the records Tolvane restarted with."],
    ["another entry of the same id", { ...stopped(5), started_at: iso(NOW - 1000) }, true, false, "The timer on Write the parser was discarded elsewhere: no time was recorded."],
  ])("%s", (_name, entry, task_there, restarted, words) => {
    expect(ended_elsewhere_words(ENTRY, entry, task_there, restarted)).toBe(words);
  });
});

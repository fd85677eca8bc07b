import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useEffect } from "react";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { QueryClientProvider } from "@tanstack/react-query";
import { RunningTimerPill, TimerProvider, TimerRecoveryDialog } from "./timer";
import {
  LAST_SEEN_KEY,
  REFUSED_TEXT,
  SEEN_ENTRY_KEY,
  TIMER_HEARTBEAT_MS,
  UNREACHABLE_TEXT,
  heartbeat_ms,
  silence_text,
  useTimer,
  type TimerState,
} from "../data/timer";
import {
  discard_time_entry,
  get_running_timer,
  get_time_entry,
  start_time_entry,
  stop_time_entry,
  type RunningTimer,
} from "../data/time_log";
import { data_status, type DataStatus } from "../bridge/commands/data";
import { make_query_client } from "../data/query_client";

vi.mock("../data/time_log", async (original) => ({
  ...(await original<typeof import("../data/time_log")>()),
  get_running_timer: vi.fn(),
  get_time_entry: vi.fn(),
  start_time_entry: vi.fn(),
  stop_time_entry: vi.fn(),
  discard_time_entry: vi.fn(),
}));
vi.mock("../bridge/commands/data", () => ({ data_status: vi.fn() }));

/** Makes the page look as it does inside the desktop window, where page and core end together. */
function as_desktop_window() {
  window.webkit = { messageHandlers: { tolvane: { postMessage: () => Promise.reject("not in these tests") } } };
}

const NOW = Date.parse("2025-06-15T12:00:00.000Z");
const iso = (ms: number) => new Date(ms).toISOString();
// The core's current run started ten minutes ago.
const RUN = iso(NOW - 600000);
const status = (started_at: string): DataStatus => ({
  backup_directory: "/home/me/.config/dev.tolvane.app/backups",
  pending_restore: false,
  rejected_restore: null,
  applied_restore: null,
  started_at,
});
// Started an hour ago, before the current run: left by an earlier one.
const LEFT_RUNNING: RunningTimer = {
  id: 7,
  task_id: 3,
  started_at: iso(NOW - 3600000),
  task_title: "Write the parser",
  project_id: 2,
  project_name: "atlas",
};
// Started five minutes ago, in the current run.
const THIS_RUN: RunningTimer = { ...LEFT_RUNNING, id: 9, started_at: iso(NOW - 300000) };
const UNREACHABLE = "Tolvane is not reachable. Check that the program is still running.";
const REFUSED =
  "This page is not allowed to talk to Tolvane: its token is not the one Tolvane was started with. Open the address the program printed last, in this tab or a new one.";

const probe: { current: TimerState | null } = { current: null };
function Probe() {
  const state = useTimer();
  useEffect(() => {
    probe.current = state;
  });
  return null;
}
const timer = () => probe.current!;

function mount() {
  return render(
    <QueryClientProvider client={make_query_client()}>
      <MemoryRouter>
        <TimerProvider>
          <Probe />
          <TimerRecoveryDialog />
          <RunningTimerPill />
        </TimerProvider>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

const recovery_dialog = () => screen.findByRole("dialog", { name: "A timer was still running" });
const stored = () => localStorage.getItem(LAST_SEEN_KEY);
// Lets React run the effects of what just rendered.
const settle = () => act(async () => undefined);
/** Moves the page's clock and its intervals on by one beat, which comes at `at`. */
async function next_beat(at: number) {
  vi.setSystemTime(at - TIMER_HEARTBEAT_MS);
  await act(async () => {
    vi.advanceTimersByTime(TIMER_HEARTBEAT_MS);
  });
  await settle();
}
const beat_timers = () => vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout", "Date"] });

beforeEach(() => {
  // A still clock; the heartbeat tests also take over the intervals.
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  vi.mocked(get_running_timer).mockReset().mockResolvedValue(null);
  vi.mocked(get_time_entry).mockReset().mockResolvedValue(null);
  vi.mocked(start_time_entry).mockReset();
  vi.mocked(stop_time_entry).mockReset().mockResolvedValue(null);
  vi.mocked(discard_time_entry).mockReset().mockResolvedValue();
  vi.mocked(data_status).mockReset().mockResolvedValue(status(RUN));
});
afterEach(() => {
  vi.useRealTimers();
  delete window.webkit;
  delete window.__tolvane_timer_beat_ms;
});

describe("recovery at start-up", () => {
  it.each([
    ["a heartbeat 20 minutes after the start", iso(NOW - 2400000), "40m ago", "Stop at last-seen (20m)", iso(NOW - 2400000)],
    ["no heartbeat", null, "unknown — app didn't get a chance to record", "Stop at last-seen (1m)", iso(NOW - 3600000 + 60000)],
    ["an unreadable heartbeat", "not a time", "unknown — app didn't get a chance to record", "Stop at last-seen (1m)", iso(NOW - 3600000 + 60000)],
    // The button tells what will be stored: a heartbeat before the start stores nothing.
    ["a heartbeat before the start", iso(NOW - 7200000), "2h ago", "Stop at last-seen (0m)", iso(NOW - 7200000)],
  ])("with %s offers to stop at the last-seen time", async (_name, left, seen_text, button, stop_at) => {
    if (left !== null) localStorage.setItem(LAST_SEEN_KEY, left);
    vi.mocked(get_running_timer).mockResolvedValue(LEFT_RUNNING);
    mount();
    const dialog = await recovery_dialog();
    expect(dialog).toHaveTextContent("You had a timer on Write the parser when the app last closed. What should we do with it?");
    expect(dialog).toHaveTextContent("atlas");
    expect(dialog).toHaveTextContent("1h ago");
    expect(dialog).toHaveTextContent(seen_text);
    // Nothing runs while the question is open, and the old heartbeat is kept.
    expect(screen.queryByRole("button", { name: "Stop timer" })).toBeNull();
    expect(stored()).toBe(left);

    fireEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(stop_time_entry).toHaveBeenCalledWith(LEFT_RUNNING.id, stop_at);
    expect(timer().running).toBeNull();
    // The key goes in an effect after the dialog has closed.
    await waitFor(() => expect(stored()).toBeNull());
  });

  // A reload, a second tab, or a tab opened again while the program kept running: the
  // timer runs on, nothing is asked.
  it.each([
    ["an entry started in this run", THIS_RUN, null],
    ["an entry of an earlier run kept in this one", LEFT_RUNNING, `${LEFT_RUNNING.id}@${RUN}`],
  ])("shows %s as running without asking", async (_name, row, seen) => {
    localStorage.setItem(LAST_SEEN_KEY, iso(NOW - 10000));
    if (seen !== null) localStorage.setItem(SEEN_ENTRY_KEY, seen);
    vi.mocked(get_running_timer).mockResolvedValue(row);
    mount();
    await screen.findByRole("button", { name: "Stop timer" });
    expect(timer().running).toEqual(row);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["the heartbeat confirmed it in an earlier run", `${LEFT_RUNNING.id}@${iso(NOW - 7200000)}`, status(RUN)],
    ["the heartbeat confirmed another entry", `8@${RUN}`, status(RUN)],
  ])("still asks when %s", async (_name, seen, answer) => {
    localStorage.setItem(SEEN_ENTRY_KEY, seen);
    vi.mocked(data_status).mockResolvedValue(answer);
    vi.mocked(get_running_timer).mockResolvedValue(LEFT_RUNNING);
    mount();
    await recovery_dialog();
  });

  it("asks about any running entry when the core cannot tell when its run started", async () => {
    vi.mocked(data_status).mockRejectedValue("The configuration folder could not be found.");
    vi.mocked(get_running_timer).mockResolvedValue(THIS_RUN);
    mount();
    await recovery_dialog();
  });

  it("keeps the timer running: the pill shows the time since the stored start and the heartbeat resumes", async () => {
    as_desktop_window();
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(NOW);
    localStorage.setItem(LAST_SEEN_KEY, iso(NOW - 2400000));
    vi.mocked(get_running_timer).mockResolvedValue(LEFT_RUNNING);
    mount();
    await recovery_dialog();
    fireEvent.click(screen.getByRole("button", { name: "Keep running" }));
    await screen.findByRole("button", { name: "Stop timer" });
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByTitle("Write the parser")).toHaveTextContent("1h 00m 00s");
    expect(stored()).toBe(iso(NOW));
    // A reload in this run finds the kept entry confirmed and does not ask again.
    expect(localStorage.getItem(SEEN_ENTRY_KEY)).toBe(`${LEFT_RUNNING.id}@${RUN}`);

    act(() => {
      vi.advanceTimersByTime(TIMER_HEARTBEAT_MS);
    });
    expect(stored()).toBe(iso(NOW + TIMER_HEARTBEAT_MS));
    expect(screen.getByTitle("Write the parser")).toHaveTextContent("1h 00m 15s");
    vi.setSystemTime(NOW + 20000);
    document.dispatchEvent(new Event("visibilitychange"));
    expect(stored()).toBe(iso(NOW + 20000));
    vi.setSystemTime(NOW + 21000);
    window.dispatchEvent(new Event("beforeunload"));
    expect(stored()).toBe(iso(NOW + 21000));
    expect(stop_time_entry).not.toHaveBeenCalled();
  });

  it("discards the entry", async () => {
    vi.mocked(get_running_timer).mockResolvedValue(LEFT_RUNNING);
    mount();
    await recovery_dialog();
    fireEvent.click(screen.getByRole("button", { name: "Discard" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(discard_time_entry).toHaveBeenCalledWith(LEFT_RUNNING.id);
    expect(timer().running).toBeNull();
  });

  it("keeps the dialog open with the error when a choice fails, and lets the user choose again", async () => {
    vi.mocked(get_running_timer).mockResolvedValue(LEFT_RUNNING);
    vi.mocked(discard_time_entry).mockRejectedValueOnce("database is locked");
    mount();
    await recovery_dialog();
    fireEvent.click(screen.getByRole("button", { name: "Discard" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("database is locked");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Keep running" })).toBeEnabled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Keep running" }));
    await screen.findByRole("button", { name: "Stop timer" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("removes a heartbeat left behind when nothing was running", async () => {
    localStorage.setItem(LAST_SEEN_KEY, iso(NOW - 60000));
    mount();
    await waitFor(() => expect(stored()).toBeNull());
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("closes the question within a beat when another tab answered it", async () => {
    beat_timers();
    vi.setSystemTime(NOW);
    vi.mocked(get_running_timer).mockResolvedValue(LEFT_RUNNING);
    mount();
    await settle();
    expect(screen.getByRole("dialog", { name: "A timer was still running" })).toBeInTheDocument();
    // Kept there: that tab's beat confirms the entry in this run.
    localStorage.setItem(LAST_SEEN_KEY, iso(NOW + 5000));
    localStorage.setItem(SEEN_ENTRY_KEY, `${LEFT_RUNNING.id}@${RUN}`);
    await next_beat(NOW + TIMER_HEARTBEAT_MS);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(timer().running).toEqual(LEFT_RUNNING);
  });
});

describe("the heartbeat in the browser host", () => {
  async function keep_left_running() {
    beat_timers();
    vi.setSystemTime(NOW);
    localStorage.setItem(LAST_SEEN_KEY, iso(NOW - 2400000));
    vi.mocked(get_running_timer).mockResolvedValue(LEFT_RUNNING);
    mount();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Keep running" }));
    await settle();
  }

  it("writes a beat only when the core answers, and says so in the pill while it does not", async () => {
    await keep_left_running();
    expect(screen.getByRole("button", { name: "Stop timer" })).toBeInTheDocument();
    expect(stored()).toBe(iso(NOW));

    // The host is gone: the beat fails and the stored one stays where the core last answered.
    vi.mocked(get_running_timer).mockRejectedValue(UNREACHABLE);
    await next_beat(NOW + TIMER_HEARTBEAT_MS);
    expect(stored()).toBe(iso(NOW));
    expect(screen.getByRole("status")).toHaveTextContent(UNREACHABLE_TEXT);
    // The pill stops at the last answer instead of counting on.
    vi.setSystemTime(NOW + 2 * TIMER_HEARTBEAT_MS);
    document.dispatchEvent(new Event("visibilitychange"));
    window.dispatchEvent(new Event("beforeunload"));
    await settle();
    expect(stored()).toBe(iso(NOW));
    expect(screen.getByTitle("Write the parser")).toHaveTextContent("1h 00m 00s");

    // A call that never answers counts as a failure once the beat is over.
    vi.mocked(get_running_timer).mockReturnValue(new Promise(() => undefined));
    await next_beat(NOW + 3 * TIMER_HEARTBEAT_MS);
    await next_beat(NOW + 4 * TIMER_HEARTBEAT_MS);
    expect(stored()).toBe(iso(NOW));
    expect(screen.getByRole("status")).toHaveTextContent(UNREACHABLE_TEXT);
  });

  it("after Keep running while the core does not answer shows the time since the start, not 0:00", async () => {
    beat_timers();
    vi.setSystemTime(NOW);
    vi.mocked(get_running_timer).mockResolvedValueOnce(LEFT_RUNNING).mockRejectedValue(UNREACHABLE);
    mount();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Keep running" }));
    await settle();
    await next_beat(NOW + TIMER_HEARTBEAT_MS);
    expect(screen.getByRole("status")).toHaveTextContent(UNREACHABLE_TEXT);
    expect(screen.getByTitle("Write the parser")).toHaveTextContent("1h 00m 00s");
  });

  it("says when the core refuses the page's token rather than not answering", async () => {
    await keep_left_running();
    vi.mocked(get_running_timer).mockRejectedValue(REFUSED);
    vi.mocked(data_status).mockRejectedValue(REFUSED);
    await next_beat(NOW + TIMER_HEARTBEAT_MS);
    expect(screen.getByRole("status")).toHaveTextContent(REFUSED_TEXT);
    expect(screen.queryByText(UNREACHABLE_TEXT)).toBeNull();
  });

  // Paused (kill -STOP) or refused for a while, then answering again: the time in between
  // is not counted unless the user says so.
  it.each([
    ["stop at the last answer", "Stop at last-seen (1h)", iso(NOW)],
    ["keep the time", "Keep running", null],
    ["discard the entry", "Discard", null],
  ])("asks when the core answers again after a silence, and can %s", async (_name, button, stop_at) => {
    await keep_left_running();
    vi.mocked(get_running_timer).mockRejectedValue(UNREACHABLE);
    await next_beat(NOW + TIMER_HEARTBEAT_MS);
    await next_beat(NOW + 2 * TIMER_HEARTBEAT_MS);
    vi.mocked(get_running_timer).mockResolvedValue(LEFT_RUNNING);
    await next_beat(NOW + 6 * TIMER_HEARTBEAT_MS);
    const dialog = screen.getByRole("dialog", { name: "Tolvane did not answer for a while" });
    // Answered last at the start, again six beats on.
    expect(dialog).toHaveTextContent(
      "Your timer on Write the parser kept running while Tolvane did not answer for 2m. What should we do with that time?",
    );
    expect(screen.queryByRole("button", { name: "Stop timer" })).toBeNull();
    expect(stored()).toBe(iso(NOW));

    fireEvent.click(screen.getByRole("button", { name: button }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    if (stop_at !== null) expect(stop_time_entry).toHaveBeenCalledWith(LEFT_RUNNING.id, stop_at);
    else expect(stop_time_entry).not.toHaveBeenCalled();
    if (button === "Keep running") {
      // The time counts again, the silence included.
      expect(screen.getByTitle("Write the parser")).toHaveTextContent("1h 01m 30s");
    } else {
      expect(timer().running).toBeNull();
    }
  });

  it("asks as after a crash when the core answering again is a new run that never saw the timer", async () => {
    await keep_left_running();
    vi.mocked(get_running_timer).mockRejectedValue(UNREACHABLE);
    await next_beat(NOW + TIMER_HEARTBEAT_MS);
    vi.mocked(get_running_timer).mockResolvedValue(LEFT_RUNNING);
    vi.mocked(data_status).mockResolvedValue(status(iso(NOW + 20000)));
    await next_beat(NOW + 3 * TIMER_HEARTBEAT_MS);
    expect(screen.getByRole("dialog", { name: "A timer was still running" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Stop at last-seen (1h)" })).toBeInTheDocument();
  });

  it("goes on without asking after a restart within a beat", async () => {
    await keep_left_running();
    vi.mocked(data_status).mockResolvedValue(status(iso(NOW + 5000)));
    await next_beat(NOW + TIMER_HEARTBEAT_MS);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(stored()).toBe(iso(NOW + TIMER_HEARTBEAT_MS));
    expect(localStorage.getItem(SEEN_ENTRY_KEY)).toBe(`${LEFT_RUNNING.id}@${iso(NOW + 5000)}`);
  });

  it.each([
    ["stopped", { ...LEFT_RUNNING, ended_at: iso(NOW + 1000), minutes: 60, note: null }, "The timer on Write the parser was stopped elsewhere: 1h recorded."],
    ["discarded", null, "The timer on Write the parser was discarded elsewhere: no time was recorded."],
  ])("notices within one beat that its entry was %s elsewhere", async (_name, entry, text) => {
    await keep_left_running();
    vi.mocked(get_running_timer).mockResolvedValue(null);
    vi.mocked(get_time_entry).mockResolvedValue(entry);
    await next_beat(NOW + TIMER_HEARTBEAT_MS);
    expect(get_time_entry).toHaveBeenCalledWith(LEFT_RUNNING.id);
    expect(screen.queryByRole("button", { name: "Stop timer" })).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent(text);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await settle();
    expect(screen.queryByRole("status")).toBeNull();
    expect(stored()).toBeNull();
  });

  it("shows the timer another tab started instead, after saying what became of its own", async () => {
    await keep_left_running();
    const other: RunningTimer = { ...THIS_RUN, id: 12, task_title: "Ship the docs", started_at: iso(NOW + 2000) };
    vi.mocked(get_running_timer).mockResolvedValue(other);
    vi.mocked(get_time_entry).mockResolvedValue({ ...LEFT_RUNNING, ended_at: iso(NOW + 2000), minutes: 60, note: null });
    await next_beat(NOW + TIMER_HEARTBEAT_MS);
    expect(screen.getByTitle("Ship the docs")).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("The timer on Write the parser was stopped elsewhere: 1h recorded.");
  });

  it("learns of a timer started in another tab when that tab stores its beat", async () => {
    mount();
    await settle();
    vi.mocked(get_running_timer).mockResolvedValue(THIS_RUN);
    localStorage.setItem(LAST_SEEN_KEY, iso(NOW));
    window.dispatchEvent(new StorageEvent("storage", { key: LAST_SEEN_KEY, newValue: iso(NOW) }));
    await screen.findByRole("button", { name: "Stop timer" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    [15000, "15 seconds"],
    [1000, "1 second"],
    [59400, "59 seconds"],
    [85000, "1m"],
    [5130000, "1h 26m"],
  ])("words a silence of %i ms as %s", (ms, text) => {
    expect(silence_text(ms)).toBe(text);
  });

  it("takes a shorter beat a test sets before the page loads", () => {
    expect(heartbeat_ms()).toBe(TIMER_HEARTBEAT_MS);
    window.__tolvane_timer_beat_ms = 500;
    expect(heartbeat_ms()).toBe(500);
    window.__tolvane_timer_beat_ms = -1;
    expect(heartbeat_ms()).toBe(TIMER_HEARTBEAT_MS);
  });
});

describe("start and stop", () => {
  const STARTED: RunningTimer = { ...LEFT_RUNNING, id: 8, started_at: iso(NOW), task_title: "Ship the docs" };

  it("shows the timer that start returned, without reading it again", async () => {
    as_desktop_window();
    vi.mocked(start_time_entry).mockResolvedValue(STARTED);
    mount();
    await waitFor(() => expect(get_running_timer).toHaveBeenCalledTimes(1));
    await act(() => timer().start(3));
    expect(start_time_entry).toHaveBeenCalledWith(3);
    expect(get_running_timer).toHaveBeenCalledTimes(1);
    expect(timer().running).toEqual(STARTED);
    expect(screen.getByTitle("Ship the docs")).toHaveTextContent("0:00");
    expect(stored()).toBe(iso(NOW));
  });

  it("shows a failed stop in the pill and keeps the timer; a stop that works removes pill and heartbeat", async () => {
    vi.mocked(start_time_entry).mockResolvedValue(STARTED);
    vi.mocked(get_running_timer).mockResolvedValueOnce(null).mockResolvedValue(STARTED);
    vi.mocked(stop_time_entry).mockRejectedValueOnce("disk I/O error");
    mount();
    await act(() => timer().start(3));
    fireEvent.click(screen.getByRole("button", { name: "Stop timer" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("disk I/O error");
    expect(timer().running).toEqual(STARTED);

    vi.mocked(stop_time_entry).mockResolvedValue({ ...STARTED, ended_at: iso(NOW + 60000), minutes: 1, note: null });
    vi.mocked(get_running_timer).mockResolvedValue(null);
    fireEvent.click(screen.getByRole("button", { name: "Stop timer" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Stop timer" })).toBeNull());
    // Its own entry, not whichever runs now.
    expect(stop_time_entry).toHaveBeenLastCalledWith(STARTED.id, iso(NOW));
    await waitFor(() => expect(stored()).toBeNull());
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("says so when Stop finds its entry discarded elsewhere", async () => {
    vi.mocked(start_time_entry).mockResolvedValue(STARTED);
    vi.mocked(get_running_timer).mockResolvedValueOnce(null).mockResolvedValue(STARTED);
    mount();
    await act(() => timer().start(3));
    await settle();
    expect(screen.queryByRole("status")).toBeNull();
    vi.mocked(get_running_timer).mockResolvedValue(null);
    vi.mocked(stop_time_entry).mockResolvedValue(null);
    vi.mocked(get_time_entry).mockResolvedValue(null);
    fireEvent.click(screen.getByRole("button", { name: "Stop timer" }));
    expect(await screen.findByRole("status")).toHaveTextContent("The timer on Ship the docs was discarded elsewhere: no time was recorded.");
    expect(timer().running).toBeNull();
  });

  it("passes a failed start to the caller and shows nothing", async () => {
    vi.mocked(start_time_entry).mockRejectedValue("Task no longer exists");
    mount();
    await expect(act(() => timer().start(99))).rejects.toBe("Task no longer exists");
    expect(timer().running).toBeNull();
    expect(screen.queryByRole("button", { name: "Stop timer" })).toBeNull();
  });

  it("reads the running entry again on refresh, so a deleted task's timer disappears", async () => {
    vi.mocked(start_time_entry).mockResolvedValue(STARTED);
    mount();
    await act(() => timer().start(3));
    vi.mocked(get_running_timer).mockResolvedValue(null);
    await act(() => timer().refresh());
    expect(timer().running).toBeNull();
    expect(screen.queryByRole("button", { name: "Stop timer" })).toBeNull();
  });

  it("refuses to be used outside a provider", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow("useTimer must be used inside a TimerProvider");
    spy.mockRestore();
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useEffect } from "react";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import {
  LAST_SEEN_KEY,
  RunningTimerPill,
  TIMER_HEARTBEAT_MS,
  TimerProvider,
  TimerRecoveryDialog,
  UNREACHABLE_TEXT,
  useTimer,
  type TimerState,
} from "./timer";
import { discard_time_entry, get_running_timer, ping_core, start_time_entry, stop_time_entry, type RunningTimer } from "./time_log";

vi.mock("./time_log", async (original) => ({
  ...(await original<typeof import("./time_log")>()),
  get_running_timer: vi.fn(),
  start_time_entry: vi.fn(),
  stop_time_entry: vi.fn(),
  discard_time_entry: vi.fn(),
  ping_core: vi.fn(),
}));

/** Makes the page look as it does inside the desktop window, where page and core end together. */
function as_desktop_window() {
  window.webkit = { messageHandlers: { tolvane: { postMessage: () => Promise.reject("not in these tests") } } };
}

const NOW = Date.parse("2025-06-15T12:00:00.000Z");
const iso = (ms: number) => new Date(ms).toISOString();
const LEFT_RUNNING: RunningTimer = {
  id: 7,
  task_id: 3,
  started_at: iso(NOW - 3600000),
  task_title: "Write the parser",
  project_id: 2,
  project_name: "atlas",
};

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
    <MemoryRouter>
      <TimerProvider>
        <Probe />
        <TimerRecoveryDialog />
        <RunningTimerPill />
      </TimerProvider>
    </MemoryRouter>,
  );
}

const recovery_dialog = () => screen.findByRole("dialog", { name: "A timer was still running" });
const stored = () => localStorage.getItem(LAST_SEEN_KEY);
// Lets React run the effects of what just rendered.
const settle = () => act(async () => undefined);

beforeEach(() => {
  // A still clock; the heartbeat test also takes over the intervals.
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  vi.mocked(get_running_timer).mockReset().mockResolvedValue(null);
  vi.mocked(start_time_entry).mockReset();
  vi.mocked(stop_time_entry).mockReset().mockResolvedValue(null);
  vi.mocked(discard_time_entry).mockReset().mockResolvedValue();
  vi.mocked(ping_core).mockReset().mockResolvedValue();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.webkit;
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

  it("in the browser host writes a beat only when the core answers, and says so in the pill while it does not", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(NOW);
    localStorage.setItem(LAST_SEEN_KEY, iso(NOW - 2400000));
    vi.mocked(get_running_timer).mockResolvedValue(LEFT_RUNNING);
    mount();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Keep running" }));
    await settle();
    expect(screen.getByRole("button", { name: "Stop timer" })).toBeInTheDocument();
    expect(ping_core).toHaveBeenCalledTimes(1);
    expect(stored()).toBe(iso(NOW));

    // The host is gone: the beat fails and the stored one stays where the core last answered.
    vi.mocked(ping_core).mockRejectedValue("Tolvane could not be reached.");
    vi.setSystemTime(NOW + TIMER_HEARTBEAT_MS);
    await act(async () => {
      vi.advanceTimersByTime(TIMER_HEARTBEAT_MS);
    });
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
    vi.mocked(ping_core).mockReturnValue(new Promise(() => undefined));
    vi.setSystemTime(NOW + 3 * TIMER_HEARTBEAT_MS);
    await act(async () => {
      vi.advanceTimersByTime(TIMER_HEARTBEAT_MS);
    });
    await act(async () => {
      vi.advanceTimersByTime(TIMER_HEARTBEAT_MS);
    });
    expect(stored()).toBe(iso(NOW));
    expect(screen.getByRole("status")).toHaveTextContent(UNREACHABLE_TEXT);

    // It answers again: the beat moves on and the notice goes.
    vi.mocked(ping_core).mockResolvedValue();
    vi.setSystemTime(NOW + 5 * TIMER_HEARTBEAT_MS);
    await act(async () => {
      vi.advanceTimersByTime(TIMER_HEARTBEAT_MS);
    });
    expect(stored()).toBe(iso(NOW + 6 * TIMER_HEARTBEAT_MS));
    expect(screen.queryByRole("status")).toBeNull();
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
    vi.mocked(stop_time_entry).mockRejectedValueOnce("disk I/O error");
    mount();
    await act(() => timer().start(3));
    fireEvent.click(screen.getByRole("button", { name: "Stop timer" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("disk I/O error");
    expect(timer().running).toEqual(STARTED);

    fireEvent.click(screen.getByRole("button", { name: "Stop timer" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Stop timer" })).toBeNull());
    expect(stop_time_entry).toHaveBeenLastCalledWith();
    await waitFor(() => expect(stored()).toBeNull());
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

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, renderHook, screen } from "@testing-library/react";
import { fetch_project_snapshot, type ProjectSnapshot } from "../bridge/commands/activity";
import { empty_snapshot } from "../tests/support/snapshots";
import { snapshot_reads_in_use, use_folder_snapshot, use_project_snapshot, use_visible_interval } from "./polling";
import { FileCheckIndicator } from "./file_check_indicator";
import { deferred, type Deferred } from "../tests/support/deferred";
import { with_query_client } from "../tests/support/query_client";
import { folder_keys } from "../data/queries";

vi.mock("../bridge/commands/activity", () => ({ fetch_project_snapshot: vi.fn() }));

const snapshot = empty_snapshot;

let visibility: DocumentVisibilityState = "visible";

function set_visibility(next: DocumentVisibilityState) {
  visibility = next;
  document.dispatchEvent(new Event("visibilitychange"));
}

/** Every call of the command waits for the test: `calls[i]` settles the i-th one. */
let calls: { path: string; answer: Deferred<ProjectSnapshot> }[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  calls = [];
  vi.mocked(fetch_project_snapshot).mockImplementation((path: string) => {
    const answer = deferred<ProjectSnapshot>();
    calls.push({ path, answer });
    return answer.promise;
  });
});

afterEach(async () => {
  // Let every read still waiting end, so the page-wide queue starts empty for the next test.
  for (let round = 0; round < 10 && calls.some((c) => !settled.has(c)); round++) {
    for (const call of calls) {
      if (!settled.has(call)) {
        settled.add(call);
        call.answer.reject("test over");
      }
    }
    await act(async () => undefined);
  }
  settled.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const settled = new Set<(typeof calls)[number]>();

async function answer(index: number, outcome: ProjectSnapshot | { error: string }) {
  const call = calls[index];
  settled.add(call);
  await act(async () => {
    if ("error" in outcome) call.answer.reject(outcome.error);
    else call.answer.resolve(outcome);
  });
}

describe("use_visible_interval", () => {
  it("runs on the period, on focus and on becoming visible, never while hidden or on mount", () => {
    const callback = vi.fn();
    renderHook(() => use_visible_interval(callback, 1000));
    expect(callback).not.toHaveBeenCalled();

    act(() => vi.advanceTimersByTime(3000));
    expect(callback).toHaveBeenCalledTimes(3);

    act(() => set_visibility("hidden"));
    act(() => vi.advanceTimersByTime(5000));
    window.dispatchEvent(new Event("focus"));
    expect(callback).toHaveBeenCalledTimes(3);

    act(() => set_visibility("visible"));
    expect(callback).toHaveBeenCalledTimes(4);
    act(() => window.dispatchEvent(new Event("focus")));
    expect(callback).toHaveBeenCalledTimes(5);
  });

  it("swallows what the callback throws or rejects with and keeps running the latest callback", async () => {
    const seen: string[] = [];
    const { rerender } = renderHook(({ callback }) => use_visible_interval(callback, 1000), {
      initialProps: {
        callback: (): unknown => {
          seen.push("first");
          throw new Error("boom");
        },
      },
    });
    act(() => vi.advanceTimersByTime(1000));
    rerender({
      callback: () => {
        seen.push("second");
        return Promise.reject(new Error("later boom"));
      },
    });
    act(() => vi.advanceTimersByTime(1000));
    await act(async () => undefined);
    expect(seen).toEqual(["first", "second"]);
  });

  it("restarts its timer when the period changes and stops on unmount", () => {
    const callback = vi.fn();
    const { rerender, unmount } = renderHook(({ period }) => use_visible_interval(callback, period), {
      initialProps: { period: 1000 },
    });
    act(() => vi.advanceTimersByTime(900));
    rerender({ period: 5000 });
    act(() => vi.advanceTimersByTime(4900));
    expect(callback).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(100));
    expect(callback).toHaveBeenCalledTimes(1);
    unmount();
    act(() => vi.advanceTimersByTime(20000));
    window.dispatchEvent(new Event("focus"));
    expect(callback).toHaveBeenCalledTimes(1);
  });
});

describe("use_project_snapshot", () => {
  it("reads on mount, polls every 10 seconds, and a tick during a read joins it", async () => {
    const { result } = renderHook(() => use_project_snapshot("/p/a"), with_query_client());
    expect(calls).toHaveLength(1);
    expect(result.current.checking).toBe(true);

    let joined: Promise<ProjectSnapshot | null> | undefined;
    act(() => {
      joined = result.current.refresh();
    });
    act(() => vi.advanceTimersByTime(10_000));
    expect(calls).toHaveLength(1);

    await answer(0, snapshot("one"));
    expect(await joined).toMatchObject({ fingerprint: "one" });
    expect(result.current).toMatchObject({ snapshot: { fingerprint: "one" }, error: null, checking: false });

    act(() => vi.advanceTimersByTime(10_000));
    expect(calls).toHaveLength(2);
  });

  it("keeps the older snapshot on a failed read and clears the error on the next good one", async () => {
    const { result } = renderHook(() => use_project_snapshot("/p/a"), with_query_client());
    await answer(0, snapshot("one"));
    act(() => void result.current.refresh());
    await answer(1, { error: "Not a folder." });
    expect(result.current).toMatchObject({ snapshot: { fingerprint: "one" }, error: "Not a folder.", checking: false });
    act(() => void result.current.refresh());
    await answer(2, snapshot("two"));
    expect(result.current).toMatchObject({ snapshot: { fingerprint: "two" }, error: null });
  });

  it.each([
    ["a snapshot", snapshot("old")],
    ["an error", { error: "old folder is gone" }],
  ])("drops %s that arrives for the previous path", async (_name, late) => {
    const { result, rerender } = renderHook(({ path }) => use_project_snapshot(path), { initialProps: { path: "/p/a" }, ...with_query_client() });
    rerender({ path: "/p/b" });
    expect(calls.map((c) => c.path)).toEqual(["/p/a", "/p/b"]);
    await answer(0, late);
    expect(result.current).toMatchObject({ snapshot: null, error: null, checking: true });
    await answer(1, snapshot("b"));
    expect(result.current).toMatchObject({ snapshot: { fingerprint: "b" }, error: null, checking: false });
  });

  const with_file = (checked_at_ms: number): ProjectSnapshot => ({
    ...snapshot("same", checked_at_ms),
    files: [{ path: "src/main.ts", status: "M", modified_at_ms: 500, bytes: 10 }],
    warnings: ["Git status is partial."],
  });

  it.each([
    ["only the check time", (s: ProjectSnapshot) => s, { files: true, git: false, warnings: true }],
    ["a file's size", (s: ProjectSnapshot) => ({ ...s, files: [{ ...s.files[0], bytes: 11 }] }), { files: false, git: false, warnings: true }],
    ["nothing at all", (s: ProjectSnapshot) => ({ ...s, checked_at_ms: 1_000, git: { ...s.git, checked_at_ms: 1_000 } }), { files: true, git: true, warnings: true }],
    ["a warning", (s: ProjectSnapshot) => ({ ...s, warnings: [] }), { files: true, git: false, warnings: false }],
  ])("an answer that differs in %s keeps the parts that read the same", async (_name, change, kept) => {
    const { result } = renderHook(() => use_project_snapshot("/p/a"), with_query_client());
    await answer(0, with_file(1_000));
    const first = result.current.snapshot!;
    act(() => void result.current.refresh());
    const next = change(with_file(2_000));
    await answer(1, next);
    const shown = result.current.snapshot!;
    expect(shown).toEqual(next);
    expect({ files: shown.files === first.files, git: shown.git === first.git, warnings: shown.warnings === first.warnings }).toEqual(kept);
    expect(shown === first).toBe(kept.files && kept.git && kept.warnings);
  });

  it("shows a new check time from an answer that brings nothing else new", async () => {
    const NOW = new Date("2025-03-01T12:00:00Z").getTime();
    vi.setSystemTime(NOW);
    function Overview() {
      const { snapshot: shown } = use_project_snapshot("/p/a");
      return (
        <>
          <FileCheckIndicator at={shown?.checked_at_ms} error={false} />
          {shown?.files.map((file) => <p key={file.path}>{file.path}</p>)}
        </>
      );
    }
    render(<Overview />, with_query_client());
    await answer(0, with_file(NOW));
    act(() => vi.advanceTimersByTime(10_000));
    expect(screen.getByText("Files checked 10s ago")).toBeInTheDocument();
    await answer(1, with_file(NOW + 10_000));
    expect(screen.getByText("Files checked 0s ago")).toBeInTheDocument();
    expect(screen.getByText("src/main.ts")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(3_000));
    expect(screen.getByText("Files checked 3s ago")).toBeInTheDocument();
  });

  it("is no longer checking once the path is taken away during a read", async () => {
    const { result, rerender } = renderHook(({ path }: { path: string | null }) => use_project_snapshot(path), {
      initialProps: { path: "/p/a" as string | null },
      ...with_query_client(),
    });
    expect(result.current.checking).toBe(true);
    rerender({ path: null });
    expect(result.current).toMatchObject({ snapshot: null, error: null, checking: false });
    expect(await result.current.refresh()).toBeNull();
    await answer(0, snapshot("a"));
    expect(result.current).toMatchObject({ snapshot: null, checking: false });
  });

  it("drops a result that arrives after unmount", async () => {
    const { result, unmount } = renderHook(() => use_project_snapshot("/p/a"), with_query_client());
    const shown = result.current;
    unmount();
    await answer(0, snapshot("late"));
    expect(result.current).toBe(shown);
  });
});

describe("snapshot reads across the page", () => {
  it("run at most four at once; a tick joins each card's read; abandoned waiting reads never start", async () => {
    const paths = ["/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6"];
    const { client, wrapper } = with_query_client();
    const cards = paths.map((path) => renderHook(() => use_folder_snapshot(path), { wrapper }));
    // The page's file check reads every card's snapshot again, joining a read in flight.
    const tick = (path: string) => act(() => void client.invalidateQueries({ queryKey: folder_keys.snapshot(path) }, { cancelRefetch: false }));
    expect(calls.map((c) => c.path)).toEqual(paths.slice(0, 4));
    expect(snapshot_reads_in_use()).toEqual({ running: 4, waiting: 2 });

    // A new tick while every card still reads starts nothing new.
    for (const path of paths) tick(path);
    expect(snapshot_reads_in_use()).toEqual({ running: 4, waiting: 2 });

    // The sixth card goes away before its turn; the fifth starts when the first read ends.
    cards[5].unmount();
    expect(snapshot_reads_in_use()).toEqual({ running: 4, waiting: 1 });
    await answer(0, snapshot("1"));
    expect(calls.map((c) => c.path)).toEqual([...paths.slice(0, 4), "/p/5"]);
    for (const index of [1, 2, 3, 4]) await answer(index, snapshot(String(index + 1)));
    expect(snapshot_reads_in_use()).toEqual({ running: 0, waiting: 0 });
    expect(calls).toHaveLength(5);
    expect(cards.slice(0, 5).map((card) => card.result.current.snapshot?.fingerprint)).toEqual(["1", "2", "3", "4", "5"]);

    tick("/p/1");
    expect(calls.map((c) => c.path).slice(5)).toEqual(["/p/1"]);
  });
});

describe("FileCheckIndicator", () => {
  const NOW = new Date("2025-03-01T12:00:00Z").getTime();

  it.each([
    [59, "Files checked 59s ago", false],
    [60, "Files checked 1m ago", false],
    [61, "Files checked 1m ago", true],
    [3 * 60 + 59, "Files checked 3m ago", true],
    [-5, "Files checked 0s ago", false],
  ])("at an age of %i s reads %s", (age, text, amber) => {
    vi.setSystemTime(NOW);
    render(<FileCheckIndicator at={NOW - age * 1000} error={false} />);
    const line = screen.getByText(text);
    expect(line.parentElement!.className.includes("text-amber-700")).toBe(amber);
  });

  it.each([
    [{ at: 1, error: false, checking: true }, "Checking files…", "animate-pulse"],
    [{ at: 1, error: true, checking: true }, "Checking files…", "bg-amber-500"],
    [{ at: 1, error: true }, "File check unavailable", "bg-amber-500"],
    [{ at: null, error: false }, "Waiting for file check", "opacity-50"],
  ])("shows %o as %s", (props, text, dot) => {
    render(<FileCheckIndicator {...props} />);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByTestId("file-check-dot").className).toContain(dot);
  });

  it("shares one clock among all indicators on the page, stopped when the last one goes", () => {
    const { unmount } = render(
      <>
        {Array.from({ length: 50 }, (_, i) => (
          <FileCheckIndicator key={i} at={Date.now()} error={false} />
        ))}
      </>,
    );
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("ages every second while visible, and catches up at once when shown again", () => {
    vi.setSystemTime(NOW);
    render(<FileCheckIndicator at={NOW} error={false} />);
    act(() => vi.advanceTimersByTime(59_000));
    expect(screen.getByText("Files checked 59s ago")).toBeInTheDocument();
    act(() => set_visibility("hidden"));
    act(() => vi.advanceTimersByTime(120_000));
    expect(screen.getByText("Files checked 59s ago")).toBeInTheDocument();
    act(() => set_visibility("visible"));
    expect(screen.getByText("Files checked 2m ago")).toBeInTheDocument();
  });
});

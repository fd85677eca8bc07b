import { afterEach, describe, expect, it, vi } from "vitest";
import { with_query_client } from "../tests/support/query_client";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { CodeXml, Hammer, KeyRound, LayoutGrid } from "lucide-react";
import { BriefingCard } from "./briefing_card";
import {
  briefing_age_note,
  briefing_freshness,
  is_briefing_outdated,
  pick_briefing_icon,
  shorten_to_first_sentence,
  timeline_bar,
} from "./briefing_rules";
import { get_latest_briefing } from "../data/briefings";
import { generate_briefing } from "./requests/briefing";
import { read_briefing_payload } from "./payloads";
import type { GitStatus } from "../bridge/commands/git";
import { a_project, a_task } from "../tests/support/ai_fixtures";
import { register_consent_handler, request_consent, type ConsentRequest } from "./gateway";

vi.mock("../data/briefings", () => ({ get_latest_briefing: vi.fn() }));
vi.mock("./requests/briefing", () => ({ generate_briefing: vi.fn(), plan_session: vi.fn() }));

afterEach(() => vi.resetAllMocks());

const NOW = Date.UTC(2025, 5, 10, 12);
const DAY = 24 * 3600 * 1000;
const sqlite_time = (ms: number) => new Date(ms).toISOString().replace("T", " ").slice(0, 19);

function git_with(hashes: string[]): GitStatus {
  return {
    is_repo: true,
    current_branch: "main",
    last_commit_date: null,
    last_commit_message: null,
    uncommitted_changes_count: 0,
    recent_commits: hashes.map((hash, i) => ({
      hash,
      short_hash: hash.slice(0, 7),
      date: new Date(NOW - i * 3600_000).toISOString(),
      message: `Commit ${i}\n\nbody`,
    })),
    checked_at_ms: NOW,
  };
}

const done = (count: number, at: number) =>
  Array.from({ length: count }, (_, i) => a_task({ id: 100 + i, title: `Done ${i}`, status: "done", completed_at: new Date(at).toISOString() }));

describe("briefing freshness", () => {
  const briefing = (hash: string | null, generated = NOW - DAY) => ({ generated_at: sqlite_time(generated), scan_commit_hash: hash });
  const hashes = Array.from({ length: 20 }, (_, i) => `${i}`.repeat(40).slice(0, 40));

  it.each<[string, ReturnType<typeof briefing>, GitStatus | null, number, [number, boolean, number], boolean]>([
    ["scan commit third: two since", briefing(hashes[2]), git_with(hashes), 0, [2, false, 0], false],
    ["scan commit first: none since", briefing(hashes[0]), git_with(hashes), 0, [0, false, 0], false],
    ["found by its short hash", briefing(hashes[4].slice(0, 7)), git_with(hashes), 0, [4, false, 0], false],
    ["missing from 20 commits", briefing("f".repeat(40)), git_with(hashes), 0, [20, true, 0], true],
    ["not a repository", briefing(hashes[3]), { ...git_with(hashes), is_repo: false }, 3, [0, false, 3], true],
    ["no scan commit", briefing(null), git_with(hashes), 0, [0, false, 0], false],
    ["two commits and three tasks", briefing(hashes[2]), git_with(hashes), 3, [2, false, 3], true],
    ["four commits and two tasks", briefing(hashes[4]), git_with(hashes), 2, [4, false, 2], true],
    ["four commits and one task", briefing(hashes[4]), git_with(hashes), 1, [4, false, 1], false],
    ["five commits", briefing(hashes[5]), git_with(hashes), 0, [5, false, 0], true],
  ])("%s", (_name, times, git, tasks_done, [commits, capped, counted], outdated) => {
    const tasks = [...done(tasks_done, NOW - 3600_000), ...done(2, NOW - 2 * DAY), a_task({ status: "todo" })];
    const freshness = briefing_freshness(times, git, tasks);
    expect(freshness).toEqual({ commits, commitsCapped: capped, tasksDone: counted });
    expect(is_briefing_outdated(times, freshness, NOW)).toBe(outdated);
  });

  it("is outdated by age only after more than 7 days; the note shows from 7", () => {
    const exactly = { generated_at: sqlite_time(NOW - 7 * DAY), scan_commit_hash: null };
    const older = { generated_at: sqlite_time(NOW - 7 * DAY - 60_000), scan_commit_hash: null };
    const none = { commits: 0, commitsCapped: false, tasksDone: 0 };
    expect(is_briefing_outdated(exactly, none, NOW)).toBe(false);
    expect(briefing_age_note(exactly, NOW)).toBe("(over a week old — refresh for accuracy)");
    expect(is_briefing_outdated(older, none, NOW)).toBe(true);
    expect(briefing_age_note({ generated_at: "soon", scan_commit_hash: null }, NOW)).toBeNull();
  });
});

describe("briefing texts", () => {
  it.each([
    ["Add an auth flow to the UI", "remaining", KeyRound],
    ["Rebuild the settings page", "built", LayoutGrid],
    ["Something unrelated", "built", CodeXml],
    ["Something unrelated", "remaining", Hammer],
  ] as const)("%s (%s) gets its icon", (text, kind, icon) => {
    expect(pick_briefing_icon(text, kind)).toBe(icon);
  });

  it.each([
    ["a", "Ok. Then much more text follows here.", "Ok."],
    ["b", "x".repeat(120), `${"x".repeat(87)}…`],
    ["c", "Short and whole", "Short and whole"],
    ["d", `${"y".repeat(95)}. End.`, `${"y".repeat(87)}…`],
    ["e", "Version 1.2 ships today! Then more.", "Version 1.2 ships today!"],
    ["f", `${"😀".repeat(100)}`, `${"😀".repeat(87)}…`],
  ])("shortens text %s", (_name, text, expected) => {
    expect(shorten_to_first_sentence(text)).toBe(expected);
  });

  it.each([
    [3, 8, "emerald"],
    [30, 50, "amber"],
    [90, 100, "rose"],
    [0, 8, "emerald"],
  ] as const)("a timeline of %i days is %i%% %s", (days, width, colour) => {
    expect(timeline_bar(days)).toEqual({ width, colour });
  });
});

describe("BriefingCard", () => {
  const props = {
    project: a_project({ phase: "prototype", north_star: "Parse all" }),
    tasks: [],
    gitStatus: null,
    aiEnabled: true,
    onOpenSettings: vi.fn(),
    onAcceptPhase: vi.fn(),
    onAcceptNorthStar: vi.fn(),
    onPlanSession: vi.fn(),
  };
  const stored = (payload: unknown, generated_at = sqlite_time(Date.now() - 3600_000)) => ({
    id: 1,
    project_id: 1,
    generated_at,
    model: "claude-opus-4-7",
    scan_commit_hash: null,
    payload,
  });

  it("offers to generate without a briefing, or the settings without a key", async () => {
    vi.mocked(get_latest_briefing).mockResolvedValue(null);
    const view = render(<BriefingCard {...props} aiEnabled={false} />, with_query_client());
    await userEvent.click(await screen.findByRole("button", { name: "Add API key to generate" }));
    expect(props.onOpenSettings).toHaveBeenCalled();
    expect(generate_briefing).not.toHaveBeenCalled();
    view.unmount();

    vi.mocked(generate_briefing).mockResolvedValue({
      scan: {} as never,
      id: 4,
      scanCommitHash: null,
      payload: read_briefing_payload({ detected_phase: "mvp", detected_phase_confidence: "high", whats_remaining: ["Tests"] }),
    });
    render(<BriefingCard {...props} tasks={[a_task({ status: "done" }), a_task({ id: 2 })]} />, with_query_client());
    await userEvent.click(await screen.findByRole("button", { name: "Generate briefing" }));
    expect(await screen.findByText("Tests")).toBeInTheDocument();
    const [, open_tasks, done_tasks] = vi.mocked(generate_briefing).mock.calls[0];
    expect([open_tasks.map((t) => t.id), done_tasks.map((t) => t.status)]).toEqual([[2], ["done"]]);
  });

  it("shows the tiles of a stored payload and hands back the phase and north star", async () => {
    vi.mocked(get_latest_briefing).mockResolvedValue(
      stored({
        detected_phase: "mvp",
        detected_phase_confidence: "low",
        detected_phase_reasoning: "Works end to end.",
        what_youve_built: ["Lexer", 3],
        whats_remaining: "oops",
        suggested_north_star: "Parse everything fast",
        estimated_completion_days: 1,
      }),
    );
    render(<BriefingCard {...props} />, with_query_client());
    await userEvent.click(await screen.findByRole("button", { name: "Set phase to mvp" }));
    expect(props.onAcceptPhase).toHaveBeenCalledWith("mvp");
    await userEvent.click(screen.getByRole("button", { name: "Replace north star" }));
    expect(props.onAcceptNorthStar).toHaveBeenCalledWith("Parse everything fast");
    expect(screen.getByLabelText("low confidence")).toBeInTheDocument();
    expect(screen.getByText("~1 day")).toBeInTheDocument();
    expect(screen.getByText("Lexer")).toBeInTheDocument();
    expect(screen.getByText("Nothing flagged as remaining — looks like you're caught up.")).toBeInTheDocument();
    expect(screen.queryByText("Review next steps")).toBeNull();
  });

  it.each([
    ["a commit and two tasks", 1, 2, "1 commit · 2 tasks done since"],
    ["two commits", 2, 0, "2 commits since"],
    ["one task", 0, 1, "1 task done since"],
  ])("names what changed since the briefing: %s", async (_name, commits, tasks_done, text) => {
    const hashes = ["c3", "c2", "c1"].map((h) => h.repeat(20));
    const generated = Date.now() - 3600_000;
    vi.mocked(get_latest_briefing).mockResolvedValue({ ...stored({}, sqlite_time(generated)), scan_commit_hash: hashes[commits] });
    const finished = Array.from({ length: tasks_done }, (_, i) =>
      a_task({ id: 50 + i, status: "done", completed_at: new Date(generated + 60_000).toISOString() }),
    );
    render(<BriefingCard {...props} tasks={finished} gitStatus={git_with(hashes)} />, with_query_client());
    const badge = await screen.findByTitle(/Real-signal changes since this briefing/);
    expect(badge.textContent?.replace(/\s+/g, " ").trim()).toBe(text);
  });

  it.each([
    ["without a briefing", null, "Generate briefing", "Asking Claude…"],
    ["over a stored one", { whats_remaining: ["Tests"] }, "Update AI briefing", "Updating AI briefing…"],
  ])("says it asks Claude only once the request was sent, %s", async (_name, payload, start, asking) => {
    vi.mocked(get_latest_briefing).mockResolvedValue(payload === null ? null : stored(payload));
    const asked: ConsentRequest[] = [];
    register_consent_handler((consent) => asked.push(consent));
    vi.mocked(generate_briefing).mockImplementation(async () => {
      await request_consent({ model: "claude-opus-4-7", maxTokens: 3072, content: "context" });
      return new Promise(() => {});
    });
    try {
      render(<BriefingCard {...props} onReviewSteps={vi.fn()} />, with_query_client());
      await userEvent.click(await screen.findByRole("button", { name: start }));
      await vi.waitFor(() => expect(asked).toHaveLength(1));
      expect(screen.getByRole("button", { name: "Preparing the request…" })).toBeInTheDocument();
      asked[0].finish(true);
      expect(await screen.findByRole("button", { name: asking })).toBeInTheDocument();
    } finally {
      register_consent_handler(null);
    }
  });

  it.each([
    ["for a first briefing", null, "Generate briefing"],
    ["for an update", { whats_remaining: ["Tests"] }, "Update AI briefing"],
  ])("offers Cancel only while the sent request waits, %s", async (_name, payload, start) => {
    vi.mocked(get_latest_briefing).mockResolvedValue(payload === null ? null : stored(payload));
    const asked: ConsentRequest[] = [];
    register_consent_handler((consent) => asked.push(consent));
    const requests: { signal?: AbortSignal; on_saving?: () => void }[] = [];
    vi.mocked(generate_briefing).mockImplementation(async (_project, _open, _done, options = {}) => {
      requests.push(options);
      await request_consent({ model: "claude-opus-4-7", maxTokens: 3072, content: "context" });
      return new Promise((_resolve, reject) => options.signal?.addEventListener("abort", () => reject(options.signal!.reason)));
    });
    try {
      render(<BriefingCard {...props} />, with_query_client());
      await userEvent.click(await screen.findByRole("button", { name: start }));
      await vi.waitFor(() => expect(asked).toHaveLength(1));
      // Not while the consent dialog waits for the user.
      expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
      asked[0].finish(true);
      await userEvent.click(await screen.findByRole("button", { name: "Cancel" }));
      expect(requests[0].signal!.aborted).toBe(true);
      expect(screen.getByRole("status")).toHaveTextContent("Briefing cancelled; nothing was saved.");
      expect(screen.queryByRole("alert")).toBeNull();
      expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
      expect(screen.getByRole("button", { name: start })).toHaveFocus();

      // Once the answer is being stored, Cancel no longer stops anything.
      await userEvent.click(screen.getByRole("button", { name: start }));
      await vi.waitFor(() => expect(asked).toHaveLength(2));
      expect(screen.queryByRole("status")).toBeNull();
      asked[1].finish(true);
      await screen.findByRole("button", { name: "Cancel" });
      act(() => requests[1].on_saving!());
      expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
      expect(requests[1].signal!.aborted).toBe(false);
    } finally {
      register_consent_handler(null);
    }
  });

  it("warns when the saved advice is out of date", async () => {
    vi.mocked(get_latest_briefing).mockResolvedValue(stored({}, sqlite_time(Date.now() - 9 * DAY)));
    render(<BriefingCard {...props} onReviewSteps={vi.fn()} />, with_query_client());
    expect(await screen.findByText("Saved advice may be out of date.")).toBeInTheDocument();
    expect(screen.getByText("(over a week old — refresh for accuracy)")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Update AI briefing" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Review next steps" })).toBeInTheDocument();
    expect(screen.getByText("Claude couldn't pin down concrete shipped pieces.")).toBeInTheDocument();
  });

  it("tells the page when a new briefing is stored, and not when the request fails", async () => {
    vi.mocked(get_latest_briefing).mockResolvedValue(stored({ whats_remaining: ["Tests"] }));
    const on_stored = vi.fn();
    vi.mocked(generate_briefing).mockRejectedValueOnce("Request cancelled. Nothing was sent to Anthropic.");
    render(<BriefingCard {...props} onStored={on_stored} />, with_query_client());
    await userEvent.click(await screen.findByRole("button", { name: "Update AI briefing" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Request cancelled.");
    expect(on_stored).not.toHaveBeenCalled();

    vi.mocked(generate_briefing).mockResolvedValueOnce({
      scan: {} as never,
      id: 5,
      scanCommitHash: null,
      payload: read_briefing_payload({ detected_phase: "mvp", whats_remaining: ["Ship it"] }),
    });
    await userEvent.click(screen.getByRole("button", { name: "Update AI briefing" }));
    expect(await screen.findByText("Ship it")).toBeInTheDocument();
    expect(on_stored).toHaveBeenCalledTimes(1);
  });

  it("shows a failed update beside its button, which keeps the focus", async () => {
    vi.mocked(get_latest_briefing).mockResolvedValue(stored({ whats_remaining: ["Tests"] }));
    let refuse!: (reason: string) => void;
    vi.mocked(generate_briefing).mockReturnValue(new Promise((_resolve, reject) => (refuse = reject)));
    render(<BriefingCard {...props} onReviewSteps={vi.fn()} />, with_query_client());
    const button = await screen.findByRole("button", { name: "Update AI briefing" });
    await userEvent.click(button);
    const busy = screen.getByRole("button", { name: "Preparing the request…" });
    expect(busy).toHaveFocus();
    refuse("Request cancelled. Nothing was sent to Anthropic.");
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("Request cancelled. Nothing was sent to Anthropic.");
    expect(screen.getByRole("button", { name: "Update AI briefing" })).toHaveFocus();
    // Right after the button's row, before the tiles and the session planner.
    expect(alert.previousElementSibling).toContainElement(screen.getByRole("button", { name: "Update AI briefing" }));
    expect(alert.compareDocumentPosition(screen.getByText("Tests")) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});

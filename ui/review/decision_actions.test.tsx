import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { deferred, type Deferred } from "../tests/support/deferred";
import type { ProjectDecisionRecord, ProposalDeferralRecord } from "../data/records";
import { decide_suggestion, defer_proposal, reconsider_rejection, restore_proposal } from "./decisions";
import { use_decision_actions, type DecisionActionHost } from "./decision_actions";
import type { ProjectReviewRecord, ReviewSuggestion } from "./review";

vi.mock("./decisions", async (original) => ({
  ...(await original<typeof import("./decisions")>()),
  decide_suggestion: vi.fn(),
  defer_proposal: vi.fn(),
  reconsider_rejection: vi.fn(),
  restore_proposal: vi.fn(),
}));

const review = { id: 9, project_id: 3 } as ProjectReviewRecord;
const idea = { title: "  Verify  the Form", priority: "high" } as ReviewSuggestion;

let pending: Deferred<void>[];
let host: DecisionActionHost & { log: string[] };

beforeEach(() => {
  pending = [];
  const wait = () => {
    const next = deferred<void>();
    pending.push(next);
    return next.promise;
  };
  for (const fn of [decide_suggestion, defer_proposal, reconsider_rejection, restore_proposal]) {
    vi.mocked(fn).mockReset().mockImplementation(wait);
  }
  const log: string[] = [];
  host = {
    log,
    project_id: 3,
    review,
    reload_decisions: async () => void log.push("decisions"),
    reload_deferrals: async () => void log.push("deferrals"),
    reload_tasks: () => void log.push("tasks"),
    refresh_snapshot: () => void log.push("snapshot"),
    set_error: (text) => void log.push(`error ${text}`),
    set_status: (text) => void log.push(`status ${text}`),
  };
});

const mount = () => renderHook(() => use_decision_actions(host));

describe("use_decision_actions", () => {
  it("approves as rank position + 1, reloads decisions then tasks, and runs one action at a time", async () => {
    const { result } = mount();
    let approval!: Promise<void>;
    act(() => {
      approval = result.current.approve(idea, 1, "note");
    });
    expect(result.current.busy_key).toBe("verify the form");
    expect(decide_suggestion).toHaveBeenCalledWith(review, idea, 2, "approved", "note");

    await act(() => result.current.reject(idea, 1, ""));
    await act(() => result.current.defer(idea));
    expect(decide_suggestion).toHaveBeenCalledTimes(1);
    expect(defer_proposal).not.toHaveBeenCalled();

    await act(async () => {
      pending[0].resolve();
      await approval;
    });
    expect(result.current.busy_key).toBeNull();
    expect(host.log).toEqual([
      "error null",
      "status null",
      "decisions",
      "tasks",
      "status Approved and added to your tasks. No code was changed.",
    ]);
  });

  it("shows a failed verdict's sentence and takes a fresh snapshot", async () => {
    const { result } = mount();
    let rejection!: Promise<void>;
    act(() => {
      rejection = result.current.reject(idea, 0, "");
    });
    await act(async () => {
      pending[0].reject(new Error("This suggestion was already approved. Reload its decision history."));
      await rejection;
    });
    expect(host.log).toEqual([
      "error null",
      "status null",
      "error This suggestion was already approved. Reload its decision history.",
      "snapshot",
    ]);
    expect(result.current.busy_key).toBeNull();
  });

  it.each<[string, (actions: ReturnType<typeof use_decision_actions>) => Promise<void>, string[]]>([
    [
      "Later",
      (actions) => actions.defer(idea),
      ["error null", "deferrals", "status Set aside for later. No task was created."],
    ],
    [
      "Bring back idea",
      (actions) => actions.bring_back({ project_id: 3, suggestion_key: "x", title: "Try A  theme", deferred_at: "" } as ProposalDeferralRecord),
      ["error null", "deferrals", "status Idea brought back. Review current changes before approving or request updated next steps."],
    ],
    [
      "Reconsider",
      (actions) => actions.reconsider({ id: 4, suggestion_key: "rewrite" } as ProjectDecisionRecord),
      ["error null", "decisions", "status Rejection removed. This idea may be proposed again."],
    ],
  ])("%s keeps the status line until it succeeds and then reloads its list", async (action, run, log) => {
    const { result } = mount();
    let running!: Promise<void>;
    act(() => {
      running = run(result.current);
    });
    await act(async () => {
      pending[0].resolve();
      await running;
    });
    expect(host.log).toEqual(log);
    expect(defer_proposal).toHaveBeenCalledTimes(action === "Later" ? 1 : 0);
    if (action === "Bring back idea") expect(restore_proposal).toHaveBeenCalledWith(3, "try a theme");
    if (action === "Reconsider") expect(reconsider_rejection).toHaveBeenCalledWith(4);
  });
});

import { describe, expect, it } from "vitest";
import { approval_disabled, file_status_unavailable, review_button_state, type ReviewGateInputs } from "./overview_gates";

const NOW = 1_800_000_000_000;
const snapshot_aged = (seconds: number) => ({ checked_at_ms: NOW - seconds * 1000 });

const READY: ReviewGateInputs = {
  aiEnabled: true,
  reviewing: false,
  historyLoading: false,
  historyFailed: false,
  deciding: false,
  unavailable: false,
  truncated: false,
  hasReview: false,
};

describe("overview gates", () => {
  it.each([
    ["a snapshot 29 s old", snapshot_aged(29), null, false],
    ["a snapshot exactly 30 s old", snapshot_aged(30), null, false],
    ["a snapshot 31 s old", snapshot_aged(31), null, true],
    ["no snapshot yet", null, null, true],
    ["a failed check over a fresh snapshot", snapshot_aged(1), "git failed", true],
  ])("the file status with %s: unavailable %s", (_case, snapshot, error, unavailable) => {
    expect(file_status_unavailable(snapshot, error, NOW)).toBe(unavailable);
  });

  it.each<[string, Partial<ReviewGateInputs>, string, boolean]>([
    ["ready, no review yet", {}, "Review changes with Claude", false],
    ["ready, with a review", { hasReview: true }, "Review changes again", false],
    ["a review running", { reviewing: true, hasReview: true }, "Reviewing recent changes…", true],
    ["history still loading", { historyLoading: true }, "Review changes with Claude", true],
    ["history failed to load", { historyFailed: true }, "Review changes with Claude", true],
    ["a decision action running", { deciding: true }, "Review changes with Claude", true],
    ["the snapshot 31 s old", { unavailable: true }, "Review changes with Claude", true],
    ["a truncated snapshot", { truncated: true }, "Review changes with Claude", true],
    ["AI off, status unavailable and truncated", { aiEnabled: false, unavailable: true, truncated: true }, "Connect Claude in Settings", false],
    ["AI off while history loads", { aiEnabled: false, historyLoading: true }, "Connect Claude in Settings", true],
    ["AI off after a failed history load", { aiEnabled: false, historyFailed: true }, "Connect Claude in Settings", true],
  ])("the review button with %s", (_case, change, label, disabled) => {
    const state = review_button_state({ ...READY, ...change });
    expect([state.label, state.disabled, state.opensSettings]).toEqual([label, disabled, change.aiEnabled === false]);
  });

  it.each([
    [{}, false],
    [{ stale: true }, true],
    [{ unavailable: true }, true],
    [{ deciding: true }, true],
    [{ reviewing: true }, true],
  ])("approval with %o disabled %s", (change, disabled) => {
    expect(approval_disabled({ deciding: false, reviewing: false, stale: false, unavailable: false, ...change })).toBe(disabled);
  });
});

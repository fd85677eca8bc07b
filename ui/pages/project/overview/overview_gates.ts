import type { ProjectSnapshot } from "../../../bridge/commands/activity";

// When the overview lets the user ask for a review or approve a proposal.

/** A snapshot older than this no longer describes the folder well enough to act on. */
export const SNAPSHOT_FRESH_MS = 30_000;

/** The file status counts as unavailable after a failed check, before the first one, and
 * once the latest is more than 30 seconds old. */
export function file_status_unavailable(
  snapshot: Pick<ProjectSnapshot, "checked_at_ms"> | null,
  check_error: string | null,
  now: number,
): boolean {
  return check_error !== null || snapshot === null || snapshot.checked_at_ms < now - SNAPSHOT_FRESH_MS;
}

export interface ReviewGateInputs {
  aiEnabled: boolean;
  reviewing: boolean;
  historyLoading: boolean;
  historyFailed: boolean;
  /** A decision action runs. */
  deciding: boolean;
  unavailable: boolean;
  truncated: boolean;
  hasReview: boolean;
}

export interface ReviewButtonState {
  label: string;
  disabled: boolean;
  /** Without a key the button leads to Settings instead of asking for a review. */
  opensSettings: boolean;
}

export function review_button_state(inputs: ReviewGateInputs): ReviewButtonState {
  const disabled =
    inputs.reviewing ||
    inputs.historyLoading ||
    inputs.historyFailed ||
    inputs.deciding ||
    (inputs.aiEnabled && (inputs.unavailable || inputs.truncated));
  const label = inputs.reviewing
    ? "Reviewing recent changes…"
    : !inputs.aiEnabled
      ? "Connect Claude in Settings"
      : inputs.hasReview
        ? "Review changes again"
        : "Review changes with Claude";
  return { label, disabled, opensSettings: !inputs.aiEnabled };
}

/** "Approve & add task" waits for a fresh, unchanged picture of the project. */
export function approval_disabled(inputs: { deciding: boolean; reviewing: boolean; stale: boolean; unavailable: boolean }): boolean {
  return inputs.deciding || inputs.reviewing || inputs.stale || inputs.unavailable;
}

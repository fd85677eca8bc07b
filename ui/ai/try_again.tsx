import { useEffect, useState, type ReactNode, type RefObject } from "react";
import { Button } from "../kit/button";

/** Where a dialog's request stands. */
export type RequestPhase = "loading" | "error" | "ready";

export interface TryAgain {
  /** Counts the presses of "Try again" since the dialog opened; a request keyed by it asks again. */
  attempt: number;
  /** The footer's "Try again" button, or null when there is nothing to try again. */
  button: ReactNode;
}

/**
 * "Try again" for a dialog whose request failed. The button stays in place, busy, while the
 * new request runs, so the focus stays on it; when the answer takes the button away, the
 * focus moves on to `next_focus` (a dialog's next step), unless it is elsewhere in the
 * dialog by then. Closing the dialog forgets the attempts.
 */
export function useTryAgain(open: boolean, phase: RequestPhase, next_focus: RefObject<HTMLElement | null>): TryAgain {
  const [attempt, set_attempt] = useState(0);
  const [was_open, set_was_open] = useState(open);
  if (open !== was_open) {
    set_was_open(open);
    if (!open) set_attempt(0);
  }

  useEffect(() => {
    const target = next_focus.current;
    if (phase === "ready" && attempt > 0 && target && !target.closest("[role=dialog]")?.contains(document.activeElement)) {
      target.focus();
    }
  }, [phase, attempt, next_focus]);

  const shown = phase === "error" || (phase === "loading" && attempt > 0);
  return {
    attempt,
    button: shown ? (
      <Button variant="outline" busy={phase === "loading"} onClick={() => set_attempt((count) => count + 1)}>
        Try again
      </Button>
    ) : null,
  };
}

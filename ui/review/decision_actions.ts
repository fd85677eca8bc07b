/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ProjectDecisionRecord, ProposalDeferralRecord } from "../data/records";
import { error_text } from "../kit/format";
import {
  DECISION_ACTION_STATUS,
  decide_suggestion,
  defer_proposal,
  reconsider_rejection,
  restore_proposal,
} from "./decisions";
import { make_suggestion_key, type ProjectReviewRecord, type ReviewSuggestion } from "./review";

// The overview's decision actions on a review's proposals and on the lists below them:
// one at a time, each marking its suggestion key busy until it ends.

export interface DecisionActionHost {
  project_id: number;
  /** The review whose proposals are decided (the latest one). */
  review: ProjectReviewRecord | null;
  /** Reload the overview's decisions / proposal deferrals. */
  reload_decisions: () => Promise<unknown>;
  reload_deferrals: () => Promise<unknown>;
  /** Reload the page's tasks (the overview's `onTasksChanged`). */
  reload_tasks: () => unknown;
  /** Take a fresh snapshot (the overview's `onRefresh`); run after a failed approve or reject. */
  refresh_snapshot: () => unknown;
  set_error: (text: string | null) => void;
  set_status: (text: string | null) => void;
}

export interface DecisionActions {
  /** The suggestion key whose action runs, or null when none does. */
  busy_key: string | null;
  /** "Approve & add task"; `position` is the proposal's 0-based place in the review. */
  approve: (suggestion: ReviewSuggestion, position: number, note: string) => Promise<void>;
  /** "Reject". */
  reject: (suggestion: ReviewSuggestion, position: number, note: string) => Promise<void>;
  /** "Later" on a proposal. */
  defer: (suggestion: ReviewSuggestion) => Promise<void>;
  /** "Bring back idea". */
  bring_back: (deferral: ProposalDeferralRecord) => Promise<void>;
  /** "Reconsider" on a rejected decision. */
  reconsider: (decision: ProjectDecisionRecord) => Promise<void>;
}

/** The decision actions of one overview. The callbacks stay the same across renders. */
export function use_decision_actions(host: DecisionActionHost): DecisionActions {
  const [busy_key, set_busy_key] = useState<string | null>(null);
  const busy = useRef(false);
  const latest = useRef(host);
  useLayoutEffect(() => {
    latest.current = host;
  });

  /** Runs one action unless another runs; `clears_status` says whether it clears the status line. */
  const run = useCallback(async (key: string, clears_status: boolean, work: (host: DecisionActionHost) => Promise<string>, on_failure?: () => unknown) => {
    if (busy.current) return;
    busy.current = true;
    set_busy_key(key);
    const current = latest.current;
    current.set_error(null);
    if (clears_status) current.set_status(null);
    try {
      current.set_status(await work(current));
    } catch (reason) {
      current.set_error(error_text(reason));
      if (on_failure) {
        try {
          await on_failure();
        } catch {
          // The refresh reports its own failure in the file-check status.
        }
      }
    } finally {
      busy.current = false;
      set_busy_key(null);
    }
  }, []);

  const decide = useCallback(
    (status: "approved" | "rejected") => (suggestion: ReviewSuggestion, position: number, note: string) =>
      run(
        make_suggestion_key(suggestion.title),
        true,
        async (current) => {
          if (!current.review) throw new Error("There is no review to decide on. Review changes again.");
          await decide_suggestion(current.review, suggestion, position + 1, status, note);
          await current.reload_decisions();
          await current.reload_tasks();
          return DECISION_ACTION_STATUS[status];
        },
        () => latest.current.refresh_snapshot(),
      ),
    [run],
  );
  const approve = useMemo(() => decide("approved"), [decide]);
  const reject = useMemo(() => decide("rejected"), [decide]);

  const defer = useCallback(
    (suggestion: ReviewSuggestion) =>
      run(make_suggestion_key(suggestion.title), false, async (current) => {
        await defer_proposal(current.project_id, suggestion.title);
        await current.reload_deferrals();
        return DECISION_ACTION_STATUS.deferred;
      }),
    [run],
  );

  const bring_back = useCallback(
    (deferral: ProposalDeferralRecord) => {
      const key = make_suggestion_key(deferral.title);
      return run(key, false, async (current) => {
        await restore_proposal(current.project_id, key);
        await current.reload_deferrals();
        return DECISION_ACTION_STATUS.restored;
      });
    },
    [run],
  );

  const reconsider = useCallback(
    (decision: ProjectDecisionRecord) =>
      run(decision.suggestion_key, false, async (current) => {
        await reconsider_rejection(decision.id);
        await current.reload_decisions();
        return DECISION_ACTION_STATUS.reconsidered;
      }),
    [run],
  );

  return useMemo(
    () => ({ busy_key, approve, reject, defer, bring_back, reconsider }),
    [busy_key, approve, reject, defer, bring_back, reconsider],
  );
}

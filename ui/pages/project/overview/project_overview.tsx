import { memo, useCallback, useDeferredValue, useEffect, useMemo, useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import type { ProjectSnapshot } from "../../../bridge/commands/activity";
import type { ProjectDecisionRecord, ProjectRecord, ProposalDeferralRecord, TaskRecord } from "../../../data/records";
import { decisions_query, proposal_deferrals_query } from "../../../data/queries";
import { Button } from "../../../kit/button";
import { Textarea } from "../../../kit/textarea";
import { error_text } from "../../../kit/format";
import { count_of, join_sentences } from "../../../kit/words";
import { focus_after_item_leaves } from "../../../kit/focus";
import { parse_time } from "../../../kit/time";
import { FileCheckIndicator, subscribe_clock } from "../../../review/file_check_indicator";
import { is_review_stale, make_suggestion_key, type ReviewSuggestion } from "../../../review/review";
import { latest_review_query, session_state_query } from "../../../review/queries";
import { cancel_review_run, start_review_run, take_review_outcome, use_review_run, type ReviewOutcome } from "../../../review/review_runs";
import { use_decision_actions, type DecisionActions } from "../../../review/decision_actions";
import { SessionRecap } from "./session_recap";
import { NextActionQueue } from "./next_action_queue";
import { LiveActivityInspector } from "./live_activity_inspector";
import { approval_disabled, file_status_unavailable, review_button_state } from "./overview_gates";
import { DerivedFromTasks, type TaskDerivation } from "../task_edits";

const NO_DECISIONS: ProjectDecisionRecord[] = [];
const NO_DEFERRALS: ProposalDeferralRecord[] = [];

/** The ids of the tasks, kept across edits that change no id. */
const TASK_IDS: TaskDerivation<ReadonlySet<number>, []> = {
  fields: ["id"],
  derive: (tasks) => new Set(tasks.map((task) => task.id)),
  follow: (ids) => ids,
};

export interface ProjectOverviewProps {
  project: ProjectRecord;
  tasks: TaskRecord[];
  snapshot: ProjectSnapshot | null;
  checking: boolean;
  checkError: string | null;
  onRefresh: () => Promise<unknown>;
  onTasksChanged: () => Promise<unknown> | unknown;
  onSelectTask: (task_id: number) => void;
  onCompleteTask: (task_id: number) => Promise<void>;
  aiEnabled: boolean;
  onSettings: () => void;
  /** The compact assistant-history panel, shown as it is. */
  assistantPreview: ReactNode;
}

/** Follows the age of the snapshot with the file check line's clock and reports only when
 * the file status turns available or unavailable, so the overview itself re-renders at
 * those moments only. */
function FreshnessWatch({
  snapshot,
  checkError,
  onChange,
}: {
  snapshot: ProjectSnapshot | null;
  checkError: string | null;
  onChange: (unavailable: boolean) => void;
}) {
  useEffect(() => {
    let reported: boolean | null = null;
    const check = () => {
      const unavailable = file_status_unavailable(snapshot, checkError, Date.now());
      if (unavailable === reported) return;
      reported = unavailable;
      onChange(unavailable);
    };
    check();
    return subscribe_clock(check);
  }, [snapshot, checkError, onChange]);
  return null;
}

const local_time = (text: string | number) => {
  const at = typeof text === "number" ? text : parse_time(text);
  return at === null ? String(text) : new Date(at).toLocaleString();
};

/** The Overview tab: the file check, the focus, what changed since the last visit, the
 * next actions, the assistants' latest work, and the reviewed next steps. */
export const ProjectOverview = memo(function ProjectOverview({
  project,
  tasks,
  snapshot,
  checking,
  checkError,
  onRefresh,
  onTasksChanged,
  onSelectTask,
  onCompleteTask,
  aiEnabled,
  onSettings,
  assistantPreview,
}: ProjectOverviewProps) {
  const client = useQueryClient();
  const project_id = project.id;
  const [error, set_error] = useState<string | null>(null);
  const [status, set_status] = useState<string | null>(null);
  const [unavailable, set_unavailable] = useState(() => file_status_unavailable(snapshot, checkError, Date.now()));
  // What the review history shows: the latest review, the decisions and the proposals set
  // aside, each a read of the page's cache. Retry asks again those that failed.
  const history = [useQuery(latest_review_query(project_id)), useQuery(decisions_query(project_id)), useQuery(proposal_deferrals_query(project_id))] as const;
  const [review_read, decisions_read, deferrals_read] = history;
  const review = review_read.data ?? null;
  const decisions = decisions_read.data ?? NO_DECISIONS;
  const deferrals = deferrals_read.data ?? NO_DEFERRALS;
  const history_error = history.find((read) => read.isError)?.error;
  const history_retrying = history_error !== undefined && history.some((read) => read.isFetching);
  const history_loading = history.some((read) => read.isPending && !read.isError) || history_retrying;
  const history_failed = history_error !== undefined && !history_retrying;
  const history_message = history_error === undefined ? null : `Could not load review history: ${error_text(history_error)}`;
  const retry_history = () => {
    for (const read of history) if (read.isError) void read.refetch();
  };
  // The visit's checkpoint (the recap reads the same), which a review compares with.
  const baseline = useQuery(session_state_query(project_id)).data?.checkpoint ?? null;
  // The review request outlives this tab: it is the project's, kept while the page lives.
  const run = use_review_run(project_id);
  const reviewing = run.state === "running";
  // The queue ranks every task; it catches up once a task edit is on screen.
  const queued_tasks = useDeferredValue(tasks);
  const [task_ids_of] = useState(() => new DerivedFromTasks(TASK_IDS));
  const task_ids = useMemo(() => task_ids_of.get(tasks), [task_ids_of, tasks]);

  // Read again after a decision; a failed read fails the action that asked.
  const reload_decisions = useCallback(
    () => client.invalidateQueries({ queryKey: decisions_query(project_id).queryKey }, { throwOnError: true }),
    [client, project_id],
  );
  const reload_deferrals = useCallback(
    () => client.invalidateQueries({ queryKey: proposal_deferrals_query(project_id).queryKey }, { throwOnError: true }),
    [client, project_id],
  );

  const actions = use_decision_actions({
    project_id,
    review,
    reload_decisions,
    reload_deferrals,
    reload_tasks: onTasksChanged,
    refresh_snapshot: onRefresh,
    set_error,
    set_status,
  });

  // The signature reads every task; it is made again only when one of its inputs changes.
  const stale = useMemo(
    () => review !== null && is_review_stale(review, snapshot, project, tasks, decisions),
    [review, snapshot, project, tasks, decisions],
  );
  const truncated = snapshot?.truncated ?? false;
  const deciding = actions.busy_key !== null;

  const request_review = useCallback(() => {
    set_error(null);
    set_status(null);
    start_review_run(client, project, baseline);
  }, [client, project, baseline]);

  // How this project's review ended, whether this tab was shown then or opened since (the
  // run's mutation has stored a review as the latest already).
  useEffect(() => {
    const show = (outcome: ReviewOutcome) => {
      if (outcome.state === "failed") {
        set_error(outcome.message);
      } else if (outcome.state === "cancelled") {
        set_status("Review cancelled; nothing was saved.");
      } else {
        void (async () => {
          try {
            await reload_decisions();
            await onRefresh();
            set_status("Review ready. Nothing has been added to your tasks.");
          } catch (reason) {
            set_error(error_text(reason));
          }
        })();
      }
    };
    const take = () => {
      const outcome = take_review_outcome(client, project_id);
      if (outcome) show(outcome);
    };
    take();
    return client.getMutationCache().subscribe(take);
  }, [client, project_id, reload_decisions, onRefresh]);

  const button = review_button_state({
    aiEnabled,
    reviewing,
    historyLoading: history_loading,
    historyFailed: history_failed,
    deciding,
    unavailable,
    truncated,
    hasReview: review !== null,
  });

  const decided_keys = useMemo(
    () => new Set([...decisions.map((row) => row.suggestion_key), ...deferrals.map((row) => row.suggestion_key)]),
    [decisions, deferrals],
  );
  const pending = useMemo(
    () =>
      (review?.payload.suggestions ?? [])
        .map((suggestion, position) => ({ suggestion, position }))
        .filter(({ suggestion }) => !decided_keys.has(make_suggestion_key(suggestion.title)))
        .slice(0, 3),
    [review, decided_keys],
  );

  // Counted once per task list, not on every poll's render.
  const { open_count, blocked_count } = useMemo(() => {
    let open = 0;
    let blocked = 0;
    for (const task of tasks) {
      if (task.status === "todo" || task.status === "in_progress" || task.status === "blocked") open += 1;
      if (task.status === "blocked") blocked += 1;
    }
    return { open_count: open, blocked_count: blocked };
  }, [tasks]);
  const focus = (project.current_focus ?? "").trim();

  return (
    <div className="space-y-5">
      <FreshnessWatch snapshot={snapshot} checkError={checkError} onChange={set_unavailable} />
      <div className="flex flex-wrap items-center gap-3">
        {/* A slot of its own size and on its own layer: the line changes every second
            without moving the button, laying out the rest of the tab or repainting it.
            The contained line sits in a block of its own: as a flex item itself, Chromium
            would lay out the whole document on each tick. */}
        <div className="h-5 w-40 will-change-transform [contain:strict]">
          <FileCheckIndicator
            at={snapshot?.checked_at_ms}
            error={checkError !== null}
            checking={checking}
            className="h-5 w-40 [contain:strict]"
          />
        </div>
        <Button variant="ghost" size="sm" busy={checking} onClick={() => void onRefresh()}>
          {checking ? "Checking…" : "Check now"}
        </Button>
      </div>
      {checkError !== null ? (
        <p className="text-sm text-amber-700 dark:text-amber-400">
          {join_sentences(`Check failed: ${checkError}`, "Showing the last successful observation where available.")}
        </p>
      ) : null}
      {(snapshot?.warnings ?? []).map((warning) => (
        <p key={warning} className="text-sm text-amber-700 dark:text-amber-400">
          {warning}
        </p>
      ))}

      {/* Each block below paints on its own (isolate), so the file check line's tick
          repaints that line alone and not the whole tab around it. */}
      <div className="isolate grid gap-5 rounded-lg border border-border p-4 lg:grid-cols-2">
        <div className="min-w-0 space-y-4">
          <div className="space-y-1">
            <p className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">Current focus</p>
            {focus !== "" ? (
              <p dir="auto" title={project.current_focus ?? undefined} className="line-clamp-3 whitespace-pre-wrap text-sm">
                {project.current_focus}
              </p>
            ) : (
              <p className="text-sm text-muted-foreground">Set a current focus in Project details to guide your next steps.</p>
            )}
            <p className="text-xs text-muted-foreground">
              {count_of(open_count, "open task")}{blocked_count > 0 ? ` · ${blocked_count} blocked` : ""}
            </p>
          </div>
          <SessionRecap project={project} tasks={tasks} snapshot={snapshot} checkError={checkError} />
        </div>
        <div className="min-w-0 lg:border-l lg:border-border lg:pl-5">
          <NextActionQueue project={project} tasks={queued_tasks} onSelectTask={onSelectTask} onCompleteTask={onCompleteTask} />
        </div>
      </div>

      {assistantPreview}

      <section aria-label="Next steps for approval" className="isolate space-y-3 rounded-lg border border-border p-4">
        <div className="flex flex-wrap items-start gap-3">
          <div className="min-w-0 flex-1">
            <h2 tabIndex={-1} className="rounded-sm text-base font-semibold outline-none focus-visible:ring-2 focus-visible:ring-ring">
              Choose next steps
            </h2>
            <p className="text-xs text-muted-foreground">Review changes with Claude, then approve what you want to work on.</p>
          </div>
          <div className="flex shrink-0 items-center gap-2">
            {run.state === "running" ? (
              <Button variant="outline" size="sm" disabled={!run.cancellable} onClick={() => cancel_review_run(client, project_id)}>
                Cancel
              </Button>
            ) : null}
            {/* Refuses presses while its review runs but keeps the focus, which the consent
                dialog gives back to it. */}
            <Button
              size="sm"
              busy={reviewing}
              disabled={button.disabled && !reviewing}
              onClick={() => (button.opensSettings ? onSettings() : request_review())}
            >
              {button.label}
            </Button>
          </div>
        </div>
        <details className="text-xs">
          <summary className="cursor-pointer text-muted-foreground hover:text-foreground">What gets sent to Claude?</summary>
          <p className="mt-1 text-muted-foreground">
            Only when you request a review: goals, saved-file and commit metadata, selected source/diff excerpts, tasks, your
            handoff note, and past decisions. AI advice needs your judgment; approving it creates a task.
          </p>
        </details>
        {error ?? history_message ? (
          <p role="alert" className="rounded-md border border-destructive/40 bg-destructive/5 px-3 py-2 text-sm text-destructive">
            {error ?? history_message}
          </p>
        ) : null}
        {history_failed ? (
          <Button variant="outline" size="sm" onClick={retry_history}>
            Retry review history
          </Button>
        ) : null}
        {status ? (
          <p role="status" className="text-sm text-emerald-700 dark:text-emerald-400">
            {status}
          </p>
        ) : null}
        {history_loading ? (
          <p className="text-sm text-muted-foreground">Loading review history…</p>
        ) : review ? (
          <div className="space-y-3">
            <p className="text-xs text-muted-foreground">
              AI advice generated {local_time(review.generated_at)} · based on files checked {local_time(review.snapshot.checked_at_ms)}
            </p>
            {stale || unavailable ? (
              <p className="rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-sm text-amber-800 dark:text-amber-300">
                {unavailable
                  ? "Current file status is unavailable. Check files before approving."
                  : "Project files, goals, or tasks changed since this review. Review changes again before approving."}
              </p>
            ) : null}
            <p className="text-sm">AI interpretation: {review.payload.summary}</p>
            {review.payload.uncertainties.length > 0 ? (
              <ul className="list-disc space-y-0.5 pl-5 text-sm text-muted-foreground">
                {review.payload.uncertainties.map((text, index) => (
                  <li key={index}>{text}</li>
                ))}
              </ul>
            ) : null}
            {pending.length > 0 ? (
              <ol className="space-y-3">
                {pending.map(({ suggestion, position }) => (
                  <ProposalCard
                    key={make_suggestion_key(suggestion.title)}
                    suggestion={suggestion}
                    position={position}
                    actions={actions}
                    reviewing={reviewing}
                    approveDisabled={approval_disabled({ deciding, reviewing, stale, unavailable })}
                  />
                ))}
              </ol>
            ) : (
              <p className="text-sm text-muted-foreground">
                No proposals awaiting your decision. Approved work is in your task queue; previous decisions are saved below.
              </p>
            )}
          </div>
        ) : (
          <p className="text-sm text-muted-foreground">
            Start with a fresh review of your saved changes. No suggestions are generated automatically, and no code is changed by
            approving a task.
          </p>
        )}
        <DecisionLists
          decisions={decisions}
          deferrals={deferrals}
          taskIds={task_ids}
          actions={actions}
          disabled={deciding || reviewing}
          onSelectTask={onSelectTask}
        />
      </section>

      <LiveActivityInspector snapshot={snapshot} />
    </div>
  );
});

/** The buttons of a proposal that take the focus when one before it is decided. */
const PROPOSAL_ACTIONS = "[data-proposal-action]";

interface ProposalCardProps {
  suggestion: ReviewSuggestion;
  position: number;
  actions: DecisionActions;
  reviewing: boolean;
  approveDisabled: boolean;
}

function ProposalCard({ suggestion, position, actions, reviewing, approveDisabled }: ProposalCardProps) {
  const [note, set_note] = useState("");
  const key = make_suggestion_key(suggestion.title);
  const busy_here = actions.busy_key === key;
  // While a decision or a review runs the buttons refuse presses but keep the focus; a
  // decided proposal leaves the list and hands the focus to the next one.
  const waiting = actions.busy_key !== null || reviewing;
  const hand_on_focus = (event: { currentTarget: Element }) => {
    const section_heading = event.currentTarget.closest("section")?.querySelector<HTMLElement>("h2");
    focus_after_item_leaves(event.currentTarget.closest("li"), PROPOSAL_ACTIONS, section_heading);
  };
  return (
    <li className="rounded-md border border-border p-3">
      <div className="flex items-baseline gap-2">
        <span className="shrink-0 font-mono text-xs font-semibold text-muted-foreground">{position + 1}</span>
        <div className="min-w-0 flex-1 space-y-1.5">
          <h3 className="break-words text-sm font-semibold">{suggestion.title}</h3>
          <p className="text-xs text-muted-foreground">
            {suggestion.priority} priority · {suggestion.confidence} confidence · Awaiting your decision
          </p>
          <p className="whitespace-pre-wrap text-sm">{suggestion.description}</p>
          {typeof suggestion.done_when === "string" ? (
            <p className="rounded-md bg-muted px-2 py-1 text-xs">Done when: {suggestion.done_when}</p>
          ) : null}
          <p className="text-xs text-muted-foreground">Why this comes next: {suggestion.rationale}</p>
          <details className="text-xs">
            <summary className="cursor-pointer text-muted-foreground hover:text-foreground">Supporting evidence</summary>
            <ul className="mt-1 space-y-0.5 font-mono">
              {suggestion.evidence.map((item) => (
                <li key={item} className="break-all">
                  {item}
                </li>
              ))}
            </ul>
          </details>
          <details className="text-xs">
            <summary className="cursor-pointer text-muted-foreground hover:text-foreground">Add a decision note</summary>
            <Textarea
              aria-label={`Decision note for ${suggestion.title}`}
              value={note}
              maxLength={1000}
              rows={2}
              placeholder="Optional note: why this is useful, or why you disagree"
              onChange={(event) => set_note(event.target.value)}
              className="mt-1 w-full resize-y rounded-md border border-input bg-transparent px-2 py-1 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            />
          </details>
          <div className="flex flex-wrap gap-1.5 pt-1">
            <Button
              data-proposal-action
              size="sm"
              busy={waiting}
              disabled={approveDisabled && !waiting}
              onClick={(event) => {
                hand_on_focus(event);
                void actions.approve(suggestion, position, note);
              }}
            >
              {busy_here ? "Saving…" : "Approve & add task"}
            </Button>
            <Button
              data-proposal-action
              size="sm"
              variant="outline"
              busy={waiting}
              onClick={(event) => {
                hand_on_focus(event);
                void actions.defer(suggestion);
              }}
            >
              Later
            </Button>
            <Button
              data-proposal-action
              size="sm"
              variant="ghost"
              busy={waiting}
              onClick={(event) => {
                hand_on_focus(event);
                void actions.reject(suggestion, position, note);
              }}
            >
              Reject
            </Button>
          </div>
        </div>
      </div>
    </li>
  );
}

interface DecisionListsProps {
  decisions: ProjectDecisionRecord[];
  deferrals: ProposalDeferralRecord[];
  taskIds: ReadonlySet<number>;
  actions: DecisionActions;
  disabled: boolean;
  onSelectTask: (task_id: number) => void;
}

const DecisionLists = memo(function DecisionLists({ decisions, deferrals, taskIds: task_ids, actions, disabled, onSelectTask }: DecisionListsProps) {
  const newest_first = useMemo(
    () => [...decisions].sort((a, b) => (parse_time(b.decided_at) ?? 0) - (parse_time(a.decided_at) ?? 0) || b.id - a.id),
    [decisions],
  );
  return (
    <>
      {deferrals.length > 0 ? (
        <details className="text-sm">
          <summary className="cursor-pointer text-xs font-medium text-muted-foreground hover:text-foreground">
            Ideas for later ({deferrals.length})
          </summary>
          <ul className="mt-2 space-y-1">
            {deferrals.map((deferral) => (
              <li key={deferral.suggestion_key} className="flex flex-wrap items-center gap-2">
                <span className="min-w-0 flex-1 break-words">{deferral.title}</span>
                <Button size="sm" variant="ghost" disabled={disabled} onClick={() => void actions.bring_back(deferral)}>
                  Bring back idea
                </Button>
              </li>
            ))}
          </ul>
        </details>
      ) : null}
      {decisions.length > 0 ? (
        <details className="text-sm">
          <summary className="cursor-pointer text-xs font-medium text-muted-foreground hover:text-foreground">
            Your decision history ({decisions.length})
          </summary>
          <ul className="mt-2 space-y-2">
            {newest_first.map((decision) => (
              <li key={decision.id} className="flex flex-wrap items-start gap-2">
                <div className="min-w-0 flex-1">
                  <p className="break-words">
                    <strong>{decision.status === "approved" ? "Approved" : "Rejected"}</strong> · {decision.title} ·{" "}
                    {local_time(decision.decided_at)}
                  </p>
                  {decision.reason.trim() !== "" ? <p className="text-xs text-muted-foreground">{decision.reason}</p> : null}
                </div>
                {decision.status === "approved" && decision.task_id !== null && task_ids.has(decision.task_id) ? (
                  <Button size="sm" variant="ghost" disabled={disabled} onClick={() => onSelectTask(decision.task_id!)}>
                    View approved task
                  </Button>
                ) : null}
                {decision.status === "rejected" ? (
                  <Button size="sm" variant="ghost" disabled={disabled} onClick={() => void actions.reconsider(decision)}>
                    Reconsider
                  </Button>
                ) : null}
              </li>
            ))}
          </ul>
        </details>
      ) : null}
    </>
  );
});

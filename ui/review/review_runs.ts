/* The program names its hooks in snake_case (use_…); they are hooks all the same, called
 * unconditionally at the top of components and other hooks. */
/* eslint-disable react-hooks/rules-of-hooks */
import { MutationObserver, useMutationState, type MutationState, type QueryClient } from "@tanstack/react-query";
import type { ProjectRecord } from "../data/records";
import { overview_keys, review_run_keys } from "../data/queries";
import { error_text } from "../kit/format";
import { request_change_review, type ProjectReviewRecord } from "./review";
import type { SessionCheckpoint } from "./session_state";

// A change review is a mutation of the page's cache (review_run_keys.run), so it runs for as
// long as the page lives, not as long as the Overview that started it: leaving the tab or
// the project and coming back finds the same request still running (useMutationState), so
// no second paid request can be started beside it. One run per project at a time. A run can
// be cancelled while it waits: the page stops waiting at once and nothing is saved from it,
// though the core's call may still finish (its answer is then dropped). From the moment the
// review is being stored it can no longer be cancelled: the storing is a mutation of its own
// (review_run_keys.saving), pending until the run ends. How a run ended is kept until an
// Overview of that project takes it to show.

export type ReviewRun =
  | { state: "idle" }
  /** `cancellable` turns false once the review is being saved. */
  | { state: "running"; cancellable: boolean }
  | { state: "ready"; review: ProjectReviewRecord }
  | { state: "failed"; message: string }
  | { state: "cancelled" };

export type ReviewOutcome = Exclude<ReviewRun, { state: "idle" } | { state: "running" }>;

/** What a run was started with; the variables of its mutation. */
interface ReviewRunRequest {
  project: ProjectRecord;
  baseline: SessionCheckpoint | null;
  /** Aborted by Cancel: the request stops and the run ends as cancelled. */
  controller: AbortController;
  /** Set once an Overview took how the run ended, or a newer run replaced it. */
  handed_over: boolean;
  /** Lets go of the run's mutation, which the cache then drops in time. */
  release: () => void;
}

type RunState = MutationState<ProjectReviewRecord, unknown, ReviewRunRequest>;

const IDLE: ReviewRun = { state: "idle" };
const RUNNING: ReviewRun = { state: "running", cancellable: true };
const SAVING: ReviewRun = { state: "running", cancellable: false };
const CANCELLED: ReviewRun = { state: "cancelled" };

/** The run as the Overview shows it, from its mutation's state and whether it is being saved. */
function run_view(run: RunState | undefined, saving: boolean): ReviewRun {
  const request = run?.variables;
  if (!run || !request || request.handed_over) return IDLE;
  if (request.controller.signal.aborted) return CANCELLED;
  if (run.status === "pending" || run.status === "idle") return saving ? SAVING : RUNNING;
  if (run.status === "success") return { state: "ready", review: run.data! };
  return { state: "failed", message: error_text(run.error) };
}

const run_filter = (project_id: number) => ({ mutationKey: review_run_keys.run(project_id) });
const saving_filter = (project_id: number) => ({ mutationKey: review_run_keys.saving(project_id), status: "pending" as const });

function latest_run(client: QueryClient, project_id: number): RunState | undefined {
  return client.getMutationCache().findAll(run_filter(project_id)).at(-1)?.state as RunState | undefined;
}

function is_saving(client: QueryClient, project_id: number, request: ReviewRunRequest | undefined): boolean {
  return client.getMutationCache().findAll(saving_filter(project_id)).some((saving) => saving.state.variables === request);
}

/** The project's current run. */
export function review_run(client: QueryClient, project_id: number): ReviewRun {
  const run = latest_run(client, project_id);
  return run_view(run, is_saving(client, project_id, run?.variables));
}

/** The project's current run, re-rendering when it changes. */
export function use_review_run(project_id: number): ReviewRun {
  const runs = useMutationState({ filters: run_filter(project_id), select: (mutation) => mutation.state as RunState });
  const saving = useMutationState({ filters: saving_filter(project_id), select: (mutation) => mutation.state.variables });
  const run = runs.at(-1);
  return run_view(run, run?.variables !== undefined && saving.includes(run.variables));
}

/** Starts a review of the project unless one is running; an earlier outcome not yet taken
 * is replaced. A review stored is the project's latest in the cache at once. */
export function start_review_run(client: QueryClient, project: ProjectRecord, baseline: SessionCheckpoint | null): void {
  const project_id = project.id;
  if (review_run(client, project_id).state === "running") return;
  for (const earlier of client.getMutationCache().findAll(run_filter(project_id))) {
    (earlier.state.variables as ReviewRunRequest | undefined)?.release();
  }
  const run = new MutationObserver<ProjectReviewRecord, unknown, ReviewRunRequest>(client, {
    mutationKey: review_run_keys.run(project_id),
    mutationFn: (request) => ask(client, request),
    onSuccess: (review) => client.setQueryData(overview_keys.latest_review(project_id), review),
  });
  const request: ReviewRunRequest = {
    project,
    baseline,
    controller: new AbortController(),
    handed_over: false,
    release: () => {
      request.handed_over = true;
      run.reset();
    },
  };
  run.mutate(request).catch(() => undefined);
}

/** The run's request to Claude and the storing of its answer; rejects at once when cancelled. */
function ask(client: QueryClient, request: ReviewRunRequest): Promise<ProjectReviewRecord> {
  const { signal } = request.controller;
  return new Promise((resolve, reject) => {
    const stop = () => reject(new Error("Review cancelled; nothing was saved."));
    if (signal.aborted) return stop();
    signal.addEventListener("abort", stop, { once: true });
    const asked: Promise<ProjectReviewRecord> = request_change_review(request.project, request.baseline, {
      signal,
      on_saving: () => {
        const saving = new MutationObserver<ProjectReviewRecord, unknown, ReviewRunRequest>(client, {
          mutationKey: review_run_keys.saving(request.project.id),
          mutationFn: () => asked,
        });
        saving
          .mutate(request)
          .catch(() => undefined)
          .finally(() => saving.reset());
      },
    });
    asked.then(resolve, reject).finally(() => signal.removeEventListener("abort", stop));
  });
}

/** Stops waiting for the project's review, unless it is already being saved. */
export function cancel_review_run(client: QueryClient, project_id: number): void {
  const run = review_run(client, project_id);
  if (run.state !== "running" || !run.cancellable) return;
  latest_run(client, project_id)?.variables?.controller.abort();
}

/** How the project's last run ended, handed over once; null while one runs or when it was
 * already taken. */
export function take_review_outcome(client: QueryClient, project_id: number): ReviewOutcome | null {
  const run = review_run(client, project_id);
  if (run.state === "idle" || run.state === "running") return null;
  latest_run(client, project_id)?.variables?.release();
  return run;
}

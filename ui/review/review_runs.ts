/* The program names its hooks in snake_case (use_…); they are hooks all the same, called
 * unconditionally at the top of components and other hooks. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useSyncExternalStore } from "react";
import type { ProjectRecord } from "../data/records";
import { error_text } from "../kit/format";
import { request_change_review, type ProjectReviewRecord } from "./review";
import type { SessionCheckpoint } from "./session_state";

// A change review runs for as long as the page lives, not as long as the Overview that
// started it: leaving the tab or the project and coming back finds the same request still
// running, so no second paid request can be started beside it. One run per project at a
// time. A run can be cancelled while it waits: the page stops waiting at once and nothing
// is saved from it, though the core's call may still finish (its answer is then dropped).
// How it ended is kept until an Overview of that project takes it to show.

export type ReviewRun =
  | { state: "idle" }
  /** `cancellable` turns false once the review is being saved. */
  | { state: "running"; cancellable: boolean }
  | { state: "ready"; review: ProjectReviewRecord }
  | { state: "failed"; message: string }
  | { state: "cancelled" };

export type ReviewOutcome = Exclude<ReviewRun, { state: "idle" } | { state: "running" }>;

const IDLE: ReviewRun = { state: "idle" };

interface Entry {
  run: ReviewRun;
  /** Stops the request of the current run; null when none is running. */
  controller: AbortController | null;
}

const entries = new Map<number, Entry>();
const listeners = new Set<() => void>();

function put(project_id: number, entry: Entry): void {
  entries.set(project_id, entry);
  for (const listener of listeners) listener();
}

/** The project's current run (the same object until it changes). */
export function review_run(project_id: number): ReviewRun {
  return entries.get(project_id)?.run ?? IDLE;
}

export function subscribe_review_runs(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The project's run, re-rendering when it changes. */
export function use_review_run(project_id: number): ReviewRun {
  return useSyncExternalStore(subscribe_review_runs, () => review_run(project_id));
}

/** Starts a review of the project unless one is running; an earlier outcome not yet taken
 * is replaced. */
export function start_review_run(project: ProjectRecord, baseline: SessionCheckpoint | null): void {
  const project_id = project.id;
  if (review_run(project_id).state === "running") return;
  const controller = new AbortController();
  const mine = () => entries.get(project_id)?.controller === controller;
  put(project_id, { run: { state: "running", cancellable: true }, controller });
  request_change_review(project, baseline, {
    signal: controller.signal,
    on_saving: () => mine() && put(project_id, { run: { state: "running", cancellable: false }, controller }),
  }).then(
    (review) => mine() && put(project_id, { run: { state: "ready", review }, controller: null }),
    (reason: unknown) => mine() && put(project_id, { run: { state: "failed", message: error_text(reason) }, controller: null }),
  );
}

/** Stops waiting for the project's review, unless it is already being saved. */
export function cancel_review_run(project_id: number): void {
  const entry = entries.get(project_id);
  if (!entry?.controller || entry.run.state !== "running" || !entry.run.cancellable) return;
  entry.controller.abort();
  put(project_id, { run: { state: "cancelled" }, controller: null });
}

/** How the project's last run ended, handed over once; null while one runs or when it was
 * already taken. */
export function take_review_outcome(project_id: number): ReviewOutcome | null {
  const run = review_run(project_id);
  if (run.state === "idle" || run.state === "running") return null;
  put(project_id, { run: IDLE, controller: null });
  return run;
}

/** Forgets every run; for tests. */
export function reset_review_runs_for_tests(): void {
  for (const entry of entries.values()) entry.controller?.abort();
  entries.clear();
  for (const listener of listeners) listener();
}

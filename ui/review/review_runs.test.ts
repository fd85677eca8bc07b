import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { QueryClient } from "@tanstack/react-query";
import type { ProjectRecord } from "../data/records";
import { request_change_review, type ProjectReviewRecord, type ReviewRequestOptions } from "./review";
import * as runs from "./review_runs";
import { make_query_client } from "../data/query_client";
import { overview_keys } from "../data/queries";
import { a_project } from "../tests/support/ai_fixtures";
import { deferred, type Deferred } from "../tests/support/deferred";

vi.mock("./review", () => ({ request_change_review: vi.fn() }));

// The runs live in a page's cache; each test has a page of its own.
let client: QueryClient;
beforeEach(() => {
  client = make_query_client();
});
afterEach(() => {
  client.clear();
  vi.resetAllMocks();
});
const start_review_run = (project: ProjectRecord, baseline: null) => runs.start_review_run(client, project, baseline);
const cancel_review_run = (project_id: number) => runs.cancel_review_run(client, project_id);
const review_run = (project_id: number) => runs.review_run(client, project_id);
const take_review_outcome = (project_id: number) => runs.take_review_outcome(client, project_id);

const A_REVIEW = { id: 7 } as ProjectReviewRecord;

/** Each request the store makes, with the options it gave and a hand to settle it. */
function requests(): { options: ReviewRequestOptions; reply: Deferred<ProjectReviewRecord> }[] {
  const made: { options: ReviewRequestOptions; reply: Deferred<ProjectReviewRecord> }[] = [];
  vi.mocked(request_change_review).mockImplementation((_project, _baseline, options = {}) => {
    const reply = deferred<ProjectReviewRecord>();
    made.push({ options, reply });
    return reply.promise;
  });
  return made;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("review runs", () => {
  it("send one request per project while it runs, and hand over how it ended once", async () => {
    const made = requests();
    const atlas = a_project();
    const kiln = a_project({ id: 2, name: "Kiln" });
    start_review_run(atlas, null);
    start_review_run(atlas, null);
    start_review_run(kiln, null);
    await settle();
    expect(made).toHaveLength(2);
    expect(review_run(atlas.id)).toEqual({ state: "running", cancellable: true });
    expect(take_review_outcome(atlas.id)).toBeNull();

    made[0].reply.resolve(A_REVIEW);
    made[1].reply.reject("Claude did not answer within 120 seconds; nothing was saved.");
    await settle();
    expect(take_review_outcome(atlas.id)).toEqual({ state: "ready", review: A_REVIEW });
    expect(take_review_outcome(atlas.id)).toBeNull();
    expect(review_run(atlas.id)).toEqual({ state: "idle" });
    expect(take_review_outcome(kiln.id)).toEqual({
      state: "failed",
      message: "Claude did not answer within 120 seconds; nothing was saved.",
    });
  });

  it("stop waiting on Cancel, drop the late answer, and let a new review start", async () => {
    const made = requests();
    const atlas = a_project();
    start_review_run(atlas, null);
    await settle();
    cancel_review_run(atlas.id);
    expect(made[0].options.signal!.aborted).toBe(true);
    expect(review_run(atlas.id)).toEqual({ state: "cancelled" });

    start_review_run(atlas, null);
    await settle();
    expect(made).toHaveLength(2);
    made[0].reply.resolve(A_REVIEW);
    await settle();
    expect(review_run(atlas.id)).toEqual({ state: "running", cancellable: true });
  });

  it("cannot be cancelled once the review is being saved", async () => {
    const made = requests();
    const atlas = a_project();
    start_review_run(atlas, null);
    await settle();
    made[0].options.on_saving!();
    expect(review_run(atlas.id)).toEqual({ state: "running", cancellable: false });
    cancel_review_run(atlas.id);
    expect(made[0].options.signal!.aborted).toBe(false);
    made[0].reply.resolve(A_REVIEW);
    await settle();
    expect(take_review_outcome(atlas.id)).toEqual({ state: "ready", review: A_REVIEW });
    // The stored review is the project's latest in the cache, whoever shows it.
    expect(client.getQueryData(overview_keys.latest_review(atlas.id))).toBe(A_REVIEW);
  });
});

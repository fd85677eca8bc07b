import { afterEach, describe, expect, it, vi } from "vitest";
import { request_change_review, type ProjectReviewRecord, type ReviewRequestOptions } from "./review";
import { cancel_review_run, reset_review_runs_for_tests, review_run, start_review_run, take_review_outcome } from "./review_runs";
import { a_project } from "../tests/support/ai_fixtures";
import { deferred, type Deferred } from "../tests/support/deferred";

vi.mock("./review", () => ({ request_change_review: vi.fn() }));

afterEach(() => {
  reset_review_runs_for_tests();
  vi.resetAllMocks();
});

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
    cancel_review_run(atlas.id);
    expect(made[0].options.signal!.aborted).toBe(true);
    expect(review_run(atlas.id)).toEqual({ state: "cancelled" });

    start_review_run(atlas, null);
    expect(made).toHaveLength(2);
    made[0].reply.resolve(A_REVIEW);
    await settle();
    expect(review_run(atlas.id)).toEqual({ state: "running", cancellable: true });
  });

  it("cannot be cancelled once the review is being saved", async () => {
    const made = requests();
    const atlas = a_project();
    start_review_run(atlas, null);
    made[0].options.on_saving!();
    expect(review_run(atlas.id)).toEqual({ state: "running", cancellable: false });
    cancel_review_run(atlas.id);
    expect(made[0].options.signal!.aborted).toBe(false);
    made[0].reply.resolve(A_REVIEW);
    await settle();
    expect(take_review_outcome(atlas.id)).toEqual({ state: "ready", review: A_REVIEW });
  });
});

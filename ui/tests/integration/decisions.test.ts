import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { get_project_snapshot } from "../../bridge/commands/activity";
import { delete_project, get_project, insert_project, update_project } from "../../data/projects";
import { insert_task, list_tasks, update_task } from "../../data/tasks";
import { list_activity } from "../../data/activity";
import { insert_review_row } from "../../data/reviews";
import type { ProjectRecord } from "../../data/records";
import {
  PROJECT_CHANGED_MESSAGE,
  PROJECT_GONE_MESSAGE,
  decide_suggestion,
  defer_proposal,
  list_decisions,
  list_proposal_deferrals,
  reconsider_rejection,
  restore_proposal,
} from "../../review/decisions";
import {
  get_latest_review,
  is_review_stale,
  make_context_signature,
  type ProjectReviewRecord,
  type ReviewSuggestion,
} from "../../review/review";
import { make_project_folder, write_files } from "../support/git_repo";
import { connect_to_core } from "./connect";

// Decisions on a review's suggestions against the real program: the schema's triggers
// create the task and the activity entry; a verdict on a decided key never overwrites.

let repo: string;

beforeAll(() => {
  repo = make_project_folder({ "src/app.ts": "export const a = 1;\n", "README.md": "# Kiln\n" }, ["Start"]);
  write_files(repo, { "src/app.ts": "export const a = 2;\n" });
});
afterAll(() => rmSync(repo, { recursive: true, force: true }));
afterEach(() => rmSync(join(repo, "src/new.ts"), { force: true }));

let project: ProjectRecord;

beforeEach(async () => {
  await connect_to_core();
  const id = await insert_project({ name: "Kiln", type: "code", path: repo, phase: "prototype", one_liner: null });
  project = (await get_project(id))!;
  await insert_task({ project_id: id, title: "Write the README", priority: "low" });
});

function suggestion(title: string, extra: Partial<ReviewSuggestion> = {}): ReviewSuggestion {
  return {
    title,
    description: "Run the form by hand.",
    done_when: "A wrong password shows the error.",
    priority: "high",
    rationale: "The form changed last.",
    confidence: "medium",
    evidence: ["file:src/app.ts", "task:1"],
    ...extra,
  };
}

/** A review of the project as it is now, stored the way a review request stores it. */
async function a_review(suggestions: ReviewSuggestion[]): Promise<ProjectReviewRecord> {
  const snapshot = await get_project_snapshot(project.path);
  const tasks = await list_tasks(project.id);
  await insert_review_row({
    project_id: project.id,
    generated_at: new Date().toISOString(),
    snapshot_fingerprint: snapshot.fingerprint,
    context_signature: make_context_signature(project, tasks),
    snapshot_json: JSON.stringify(snapshot),
    payload: JSON.stringify({ summary: "The form changed.", uncertainties: [], suggestions }),
  });
  return (await get_latest_review(project.id))!;
}

const counts = async () => ({
  tasks: (await list_tasks(project.id)).length,
  decisions: (await list_decisions(project.id)).length,
  activity: (await list_activity(project.id)).length,
});

async function stale_now(review: ProjectReviewRecord) {
  const [snapshot, tasks, decisions] = await Promise.all([
    get_project_snapshot(project.path),
    list_tasks(project.id),
    list_decisions(project.id),
  ]);
  return is_review_stale(review, snapshot, project, tasks, decisions);
}

describe("decide_suggestion", () => {
  it("approving adds the task at the end with the decision's description and logs the verdict with its note", async () => {
    const first = suggestion("Verify the login form");
    const second = suggestion("Add a logout button", { done_when: undefined, priority: "medium" });
    const review = await a_review([first, second]);
    await decide_suggestion(review, first, 1, "approved", "  Needed before the beta \n");

    const tasks = await list_tasks(project.id);
    expect(tasks.map((task) => task.title)).toEqual(["Write the README", "Verify the login form"]);
    expect(tasks[1]).toMatchObject({
      description:
        "Run the form by hand.\n\nDone when: A wrong password shows the error.\n\nWhy next: The form changed last.\nEvidence: file:src/app.ts, task:1",
      priority: "high",
      status: "todo",
      ai_generated: 1,
      parent_task_id: null,
      display_order: tasks[0].display_order + 1,
    });
    const [decision] = await list_decisions(project.id);
    expect(decision).toMatchObject({
      review_id: review.id,
      suggestion_key: "verify the login form",
      status: "approved",
      rank: 1,
      reason: "Needed before the beta",
      evidence_json: '["file:src/app.ts","task:1"]',
      task_id: tasks[1].id,
    });
    expect((await list_activity(project.id)).map((entry) => [entry.source, entry.content])).toEqual([
      ["manual", "approved suggestion: Verify the login form — Needed before the beta"],
    ]);

    // The task this review created leaves the review valid for its other suggestion.
    expect(await stale_now(review)).toBe(false);
    await decide_suggestion(review, second, 2, "approved", "");
    const added = (await list_tasks(project.id)).find((task) => task.title === "Add a logout button")!;
    expect(added.description).toBe("Run the form by hand.\n\nWhy next: The form changed last.\nEvidence: file:src/app.ts, task:1");
    expect((await list_activity(project.id))[0].content).toBe("approved suggestion: Add a logout button");
  });

  it("links an approval whose title matches an existing task to that task instead of adding one", async () => {
    const review = await a_review([suggestion("  write the readme ")]);
    await decide_suggestion(review, review.payload.suggestions[0], 1, "approved", "");
    const tasks = await list_tasks(project.id);
    expect(tasks).toHaveLength(1);
    expect((await list_decisions(project.id))[0].task_id).toBe(tasks[0].id);
  });

  it("rejects with a blank note as an empty reason, and approving after the rejection writes nothing", async () => {
    const idea = suggestion("Rewrite the build");
    const review = await a_review([idea]);
    await decide_suggestion(review, idea, 1, "rejected", "   ");
    expect((await list_decisions(project.id))[0]).toMatchObject({ status: "rejected", reason: "", task_id: null });
    expect((await list_activity(project.id))[0].content).toBe("rejected suggestion: Rewrite the build");

    const before = await counts();
    await expect(decide_suggestion(review, idea, 1, "approved", "changed my mind")).rejects.toThrow(
      "This suggestion was already rejected. Reload its decision history.",
    );
    await expect(decide_suggestion(review, suggestion("REWRITE  the build"), 1, "rejected", "")).resolves.toBeUndefined();
    expect(await counts()).toEqual(before);
  });

  it("after reconsidering a rejection, the same idea can be approved", async () => {
    const idea = suggestion("Rewrite the build");
    const review = await a_review([idea]);
    await decide_suggestion(review, idea, 1, "rejected", "");
    const [rejection] = await list_decisions(project.id);
    await reconsider_rejection(rejection.id);
    expect(await list_decisions(project.id)).toEqual([]);

    const again = await a_review([idea]);
    await decide_suggestion(again, idea, 1, "approved", "");
    expect((await list_decisions(project.id)).map((decision) => [decision.status, decision.review_id])).toEqual([
      ["approved", again.id],
    ]);
    expect((await list_tasks(project.id)).map((task) => task.title)).toContain("Rewrite the build");
  });

  it("reconsidering leaves an approval in place", async () => {
    const idea = suggestion("Verify the login form");
    const review = await a_review([idea]);
    await decide_suggestion(review, idea, 1, "approved", "");
    const [approval] = await list_decisions(project.id);
    await reconsider_rejection(approval.id);
    expect(await list_decisions(project.id)).toHaveLength(1);
  });

  it.each<[string, () => Promise<unknown>]>([
    ["a task was edited", () => list_tasks(project.id).then(([task]) => update_task(task.id, { title: "Write the docs" }))],
    ["a task was added", () => insert_task({ project_id: project.id, title: "Another thing" })],
    ["the focus was edited", () => update_project(project.id, { current_focus: "Ship" })],
    ["a file changed", async () => write_files(repo, { "src/new.ts": "export {};\n" })],
  ])("refuses an approval after %s and writes nothing", async (_case, change) => {
    const idea = suggestion("Verify the login form");
    const review = await a_review([idea]);
    await change();
    const before = await counts();
    await expect(decide_suggestion(review, idea, 1, "approved", "")).rejects.toThrow(PROJECT_CHANGED_MESSAGE);
    expect(await counts()).toEqual(before);
  });

  it("refuses an approval once the project is gone", async () => {
    const idea = suggestion("Verify the login form");
    const review = await a_review([idea]);
    await delete_project(project.id);
    await expect(decide_suggestion(review, idea, 1, "approved", "")).rejects.toThrow(PROJECT_GONE_MESSAGE);
  });
});

describe("proposal deferrals", () => {
  it("setting aside twice keeps one row with the first time; bringing back removes it, and twice is harmless", async () => {
    await defer_proposal(project.id, "Try a dark theme");
    const [first] = await list_proposal_deferrals(project.id);
    expect(first).toMatchObject({ suggestion_key: "try a dark theme", title: "Try a dark theme" });
    await new Promise((resolve) => setTimeout(resolve, 5));
    await defer_proposal(project.id, "  TRY a dark   theme");
    expect(await list_proposal_deferrals(project.id)).toEqual([first]);

    await defer_proposal(project.id, "Add a changelog");
    expect((await list_proposal_deferrals(project.id)).map((row) => row.title)).toEqual(["Add a changelog", "Try a dark theme"]);

    await restore_proposal(project.id, "try a dark theme");
    await restore_proposal(project.id, "try a dark theme");
    await restore_proposal(project.id, "never set aside");
    expect((await list_proposal_deferrals(project.id)).map((row) => row.title)).toEqual(["Add a changelog"]);
  });
});

import { get_project } from "../data/projects";
import { list_tasks } from "../data/tasks";
import {
  insert_decision_row,
  insert_proposal_deferral,
  list_decisions,
  read_decision_status,
  type DecisionStatus,
} from "../data/decisions";
import { error_text } from "../kit/format";
import { read_snapshot } from "./polling";
import { is_review_stale, make_suggestion_key, type ProjectReviewRecord, type ReviewSuggestion } from "./review";

// What the user decides about a review's suggestions. Approving is the only way a
// suggestion becomes a task: the schema's trigger creates the task (or links an existing
// one of the same title) in the decision's own statement, and logs the decision.

export {
  list_decisions,
  list_proposal_deferrals,
  reconsider_rejection,
  restore_proposal,
  type DecisionStatus,
} from "../data/decisions";

export const PROJECT_GONE_MESSAGE = "Project no longer exists.";
export const PROJECT_CHANGED_MESSAGE =
  "The project changed since this review. Generate updated next steps before approving.";

/** The sentence for a decision that met another verdict already stored for its key. */
export function already_decided_message(stored_status: string | null): string {
  return `This suggestion was already ${stored_status ?? "changed"}. Reload its decision history.`;
}

/** The description a decision (and the task its approval creates) carries. */
export function decision_description(suggestion: Pick<ReviewSuggestion, "description" | "done_when" | "rationale" | "evidence">): string {
  let text = suggestion.description;
  if (suggestion.done_when !== undefined && suggestion.done_when !== null) text += `\n\nDone when: ${suggestion.done_when}`;
  text += `\n\nWhy next: ${suggestion.rationale}`;
  text += `\nEvidence: ${suggestion.evidence.join(", ")}`;
  return text;
}

async function settled<T>(work: Promise<T>): Promise<T> {
  try {
    return await work;
  } catch (reason) {
    throw new Error(error_text(reason));
  }
}

/**
 * Records the user's verdict on one suggestion of a review (`rank` is its position, 1 to
 * 3). An approval first checks, against a fresh snapshot and the stored tasks, that the
 * review still matches the project. A key that already holds a decision is never
 * overwritten: the call then fails naming the stored verdict. Rejects with one sentence.
 */
export async function decide_suggestion(
  review: ProjectReviewRecord,
  suggestion: ReviewSuggestion,
  rank: number,
  status: DecisionStatus,
  note: string,
): Promise<void> {
  if (status === "approved") {
    const project = await settled(get_project(review.project_id));
    if (!project) throw new Error(PROJECT_GONE_MESSAGE);
    const [snapshot, tasks, decisions] = await settled(
      Promise.all([read_snapshot(project.path), list_tasks(project.id), list_decisions(project.id)]),
    );
    if (is_review_stale(review, snapshot, project, tasks, decisions)) throw new Error(PROJECT_CHANGED_MESSAGE);
  }
  const key = make_suggestion_key(suggestion.title);
  await settled(
    insert_decision_row({
      project_id: review.project_id,
      review_id: review.id,
      suggestion_key: key,
      status,
      title: suggestion.title,
      description: decision_description(suggestion),
      priority: suggestion.priority,
      rank,
      reason: note.trim(),
      evidence_json: JSON.stringify(suggestion.evidence),
      decided_at: new Date().toISOString(),
    }),
  );
  const stored = await settled(read_decision_status(review.project_id, key));
  if (stored !== status) throw new Error(already_decided_message(stored));
}

/** Sets a suggestion aside for later under its key; doing it twice keeps the first. */
export async function defer_proposal(project_id: number, title: string): Promise<void> {
  await insert_proposal_deferral(project_id, make_suggestion_key(title), title, new Date().toISOString());
}

/** What the overview says after each decision action succeeds. */
export const DECISION_ACTION_STATUS = {
  approved: "Approved and added to your tasks. No code was changed.",
  rejected: "Rejected. This decision will guide future reviews.",
  deferred: "Set aside for later. No task was created.",
  restored: "Idea brought back. Review current changes before approving or request updated next steps.",
  reconsidered: "Rejection removed. This idea may be proposed again.",
} as const;

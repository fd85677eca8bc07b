import { open_database } from "./database";
import type { ProjectDecisionRecord, ProposalDeferralRecord } from "./records";
import type { TaskPriority } from "../kit/vocabulary";

// The statements behind the user's verdicts on review suggestions (approved or rejected)
// and the suggestions set aside for later. Approving inserts a decision row; the schema's
// trigger creates the task and logs the decision in the same statement.

export type DecisionStatus = ProjectDecisionRecord["status"];

export interface NewDecisionRow {
  project_id: number;
  review_id: number;
  suggestion_key: string;
  status: DecisionStatus;
  title: string;
  description: string;
  priority: TaskPriority;
  rank: number;
  reason: string;
  evidence_json: string;
  decided_at: string;
}

/** The project's decisions, newest first. */
export async function list_decisions(project_id: number): Promise<ProjectDecisionRecord[]> {
  const db = await open_database();
  return db.select<ProjectDecisionRecord>("SELECT * FROM project_decisions WHERE project_id = $1 ORDER BY id DESC", [
    project_id,
  ]);
}

/** Records a decision unless the project already holds one for the same suggestion key. */
export async function insert_decision_row(decision: NewDecisionRow): Promise<void> {
  const db = await open_database();
  await db.execute(
    "INSERT INTO project_decisions (project_id, review_id, suggestion_key, status, title, description, priority, rank, reason, evidence_json, decided_at) " +
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) ON CONFLICT (project_id, suggestion_key) DO NOTHING",
    [
      decision.project_id,
      decision.review_id,
      decision.suggestion_key,
      decision.status,
      decision.title,
      decision.description,
      decision.priority,
      decision.rank,
      decision.reason,
      decision.evidence_json,
      decision.decided_at,
    ],
  );
}

/** The stored status of the project's decision on a suggestion key, or null without one. */
export async function read_decision_status(project_id: number, suggestion_key: string): Promise<string | null> {
  const db = await open_database();
  const rows = await db.select<{ status: string }>(
    "SELECT status FROM project_decisions WHERE project_id = $1 AND suggestion_key = $2",
    [project_id, suggestion_key],
  );
  return rows[0]?.status ?? null;
}

/** Removes a rejection, so the idea may be proposed and decided again; an approval stays. */
export async function reconsider_rejection(decision_id: number): Promise<void> {
  const db = await open_database();
  await db.execute("DELETE FROM project_decisions WHERE id = $1 AND status = 'rejected'", [decision_id]);
}

/** The project's suggestions set aside for later, newest first. */
export async function list_proposal_deferrals(project_id: number): Promise<ProposalDeferralRecord[]> {
  const db = await open_database();
  return db.select<ProposalDeferralRecord>(
    "SELECT * FROM proposal_deferrals WHERE project_id = $1 ORDER BY deferred_at DESC",
    [project_id],
  );
}

/** Sets a suggestion aside under its key; setting it aside again keeps the first time. */
export async function insert_proposal_deferral(
  project_id: number,
  suggestion_key: string,
  title: string,
  deferred_at: string,
): Promise<void> {
  const db = await open_database();
  await db.execute(
    "INSERT INTO proposal_deferrals (project_id, suggestion_key, title, deferred_at) VALUES ($1, $2, $3, $4) " +
      "ON CONFLICT (project_id, suggestion_key) DO NOTHING",
    [project_id, suggestion_key, title, deferred_at],
  );
}

/** Brings a suggestion back; one that is not set aside stays as it is. */
export async function restore_proposal(project_id: number, suggestion_key: string): Promise<void> {
  const db = await open_database();
  await db.execute("DELETE FROM proposal_deferrals WHERE project_id = $1 AND suggestion_key = $2", [
    project_id,
    suggestion_key,
  ]);
}

import { inserted_id, open_database } from "./database";
import type { ProjectReviewRow } from "./records";

// The statements behind stored change reviews. Reviews are only ever inserted; a
// project's current review is its row with the highest id.

export interface NewReviewRow {
  project_id: number;
  generated_at: string;
  snapshot_fingerprint: string;
  context_signature: string;
  snapshot_json: string;
  payload: string;
}

/** Stores one review; the new row's id (0 when the command set reports none). */
export async function insert_review_row(review: NewReviewRow): Promise<number> {
  const db = await open_database();
  const result = await db.execute(
    "INSERT INTO project_reviews (project_id, generated_at, snapshot_fingerprint, context_signature, snapshot_json, payload) " +
      "VALUES ($1, $2, $3, $4, $5, $6)",
    [
      review.project_id,
      review.generated_at,
      review.snapshot_fingerprint,
      review.context_signature,
      review.snapshot_json,
      review.payload,
    ],
  );
  return inserted_id(result);
}

/** The project's newest stored review row, or null when it has none. */
export async function select_latest_review_row(project_id: number): Promise<ProjectReviewRow | null> {
  const db = await open_database();
  const rows = await db.select<ProjectReviewRow>(
    "SELECT * FROM project_reviews WHERE project_id = $1 ORDER BY id DESC LIMIT 1",
    [project_id],
  );
  return rows[0] ?? null;
}

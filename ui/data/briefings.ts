import { inserted_id, open_database } from "./database";
import type { BriefingRecord, WeeklyBriefRecord } from "./records";

// The payload types are the AI features' own; here a payload is any JSON value.

export interface StoredBriefing<P = unknown> {
  id: number;
  project_id: number;
  generated_at: string;
  model: string | null;
  scan_commit_hash: string | null;
  payload: P;
}

export interface StoredWeeklyBrief<P = unknown> {
  id: number;
  generated_at: string;
  model: string | null;
  project_count: number;
  payload: P;
}

function parse_json(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

/** The read-back briefing of a row, or null when its content is not valid JSON. */
export function parse_briefing_row<P = unknown>(row: BriefingRecord): StoredBriefing<P> | null {
  const parsed = parse_json(row.content);
  if (!parsed.ok) return null;
  return {
    id: row.id,
    project_id: row.project_id,
    generated_at: row.generated_at,
    model: row.model,
    scan_commit_hash: row.scan_commit_hash,
    payload: parsed.value as P,
  };
}

export async function insert_briefing(briefing: {
  projectId: number;
  payload: unknown;
  model: string | null;
  scanCommitHash: string | null;
}): Promise<number> {
  const db = await open_database();
  const result = await db.execute(
    "INSERT INTO briefings (project_id, content, model, scan_commit_hash) VALUES ($1, $2, $3, $4)",
    [briefing.projectId, JSON.stringify(briefing.payload), briefing.model, briefing.scanCommitHash],
  );
  return inserted_id(result);
}

export async function get_latest_briefing<P = unknown>(project_id: number): Promise<StoredBriefing<P> | null> {
  const db = await open_database();
  const rows = await db.select<BriefingRecord>(
    "SELECT * FROM briefings WHERE project_id = $1 ORDER BY datetime(generated_at) DESC, id DESC LIMIT 1",
    [project_id],
  );
  return rows[0] ? parse_briefing_row<P>(rows[0]) : null;
}

export async function insert_weekly_brief(brief: {
  payload: unknown;
  model: string | null;
  projectCount: number;
}): Promise<number> {
  const db = await open_database();
  const result = await db.execute("INSERT INTO weekly_briefs (content, model, project_count) VALUES ($1, $2, $3)", [
    JSON.stringify(brief.payload),
    brief.model,
    brief.projectCount,
  ]);
  return inserted_id(result);
}

export async function get_latest_weekly_brief<P = unknown>(): Promise<StoredWeeklyBrief<P> | null> {
  const db = await open_database();
  const rows = await db.select<WeeklyBriefRecord>(
    "SELECT * FROM weekly_briefs ORDER BY datetime(generated_at) DESC, id DESC LIMIT 1",
  );
  const row = rows[0];
  if (!row) return null;
  const parsed = parse_json(row.content);
  if (!parsed.ok) return null;
  return {
    id: row.id,
    generated_at: row.generated_at,
    model: row.model,
    project_count: row.project_count,
    payload: parsed.value as P,
  };
}

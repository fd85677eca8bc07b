import { open_database } from "./database";
import type { ActivityLogRecord, ActivitySource } from "./records";

export async function insert_activity(project_id: number, source: ActivitySource, content: string): Promise<void> {
  const db = await open_database();
  await db.execute("INSERT INTO activity_log (project_id, source, content) VALUES ($1, $2, $3)", [
    project_id,
    source,
    content,
  ]);
}

/** The newest entries first (ties: higher id first), at most `limit`. */
export async function list_activity(project_id: number, limit = 50): Promise<ActivityLogRecord[]> {
  const db = await open_database();
  return db.select<ActivityLogRecord>(
    "SELECT * FROM activity_log WHERE project_id = $1 ORDER BY datetime(timestamp) DESC, id DESC LIMIT $2",
    [project_id, limit],
  );
}

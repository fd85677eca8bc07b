import { build_update, changed_a_row, inserted_id, open_database, patch_entries, type Patch } from "./database";
import type { ProjectRecord } from "./records";
import type { ProjectPhase, ProjectType } from "../kit/vocabulary";

export interface NewProject {
  name: string;
  type: ProjectType;
  path: string;
  phase: ProjectPhase;
  one_liner: string | null;
  repo_url?: string | null;
}

// The columns a caller may change; id and created_at belong to the database.
const PROJECT_COLUMNS: ReadonlySet<string> = new Set([
  "name",
  "type",
  "path",
  "repo_url",
  "phase",
  "one_liner",
  "north_star",
  "current_focus",
  "last_opened_at",
  "color",
  "icon_path",
  "live_url",
]);

export type ProjectPatch = Partial<Record<Exclude<keyof ProjectRecord, "id" | "created_at">, string | null>> & Patch;

/** Most recently opened first; never-opened projects last, newest id first. */
export async function list_projects(): Promise<ProjectRecord[]> {
  const db = await open_database();
  return db.select<ProjectRecord>("SELECT * FROM projects ORDER BY datetime(last_opened_at) DESC, id DESC");
}

export async function get_project(id: number): Promise<ProjectRecord | null> {
  const db = await open_database();
  const rows = await db.select<ProjectRecord>("SELECT * FROM projects WHERE id = $1", [id]);
  return rows[0] ?? null;
}

export async function insert_project(project: NewProject): Promise<number> {
  const db = await open_database();
  const result = await db.execute(
    "INSERT INTO projects (name, type, path, phase, one_liner, repo_url) VALUES ($1, $2, $3, $4, $5, $6)",
    [project.name, project.type, project.path, project.phase, project.one_liner, project.repo_url ?? null],
  );
  return inserted_id(result);
}

/** What a write to a project that is no longer stored is refused with. */
export const PROJECT_GONE = "The project was deleted meanwhile; the change was not saved.";
/** What stamping a project as opened is refused with when it is no longer stored. */
export const OPENED_PROJECT_GONE = "The project was deleted meanwhile.";

/** Refused with PROJECT_GONE when the project is no longer stored. */
export async function update_project(id: number, patch: ProjectPatch): Promise<void> {
  const entries = patch_entries("projects", PROJECT_COLUMNS, patch);
  const db = await open_database();
  const statement = build_update("projects", id, entries);
  if (statement) changed_a_row(await db.execute(statement.query, statement.values), PROJECT_GONE);
}

/** Refused with OPENED_PROJECT_GONE when the project is no longer stored. */
export async function touch_project_opened(id: number): Promise<void> {
  const db = await open_database();
  changed_a_row(await db.execute("UPDATE projects SET last_opened_at = CURRENT_TIMESTAMP WHERE id = $1", [id]), OPENED_PROJECT_GONE);
}

/** Sets the live URL only where none is stored (or only spaces); true when it did (false
 * too when the project is no longer stored: nothing was set). */
export async function set_live_url_if_empty(id: number, url: string): Promise<boolean> {
  const db = await open_database();
  const result = await db.execute(
    "UPDATE projects SET live_url = $1 WHERE id = $2 AND (live_url IS NULL OR TRIM(live_url) = '')",
    [url, id],
  );
  return result.rows_affected > 0;
}

/** What removing a project deletes with it: its tasks (subtasks included), the minutes of
 * their time log, its change reviews and its decisions. */
export interface ProjectRemovalCounts {
  tasks: number;
  minutes: number;
  reviews: number;
  decisions: number;
}

export async function count_project_removal(id: number): Promise<ProjectRemovalCounts> {
  const db = await open_database();
  const rows = await db.select<ProjectRemovalCounts>(
    "SELECT (SELECT COUNT(*) FROM tasks WHERE project_id = $1) AS tasks, " +
      "(SELECT COALESCE(SUM(l.minutes), 0) FROM time_log AS l JOIN tasks AS t ON t.id = l.task_id WHERE t.project_id = $1) AS minutes, " +
      "(SELECT COUNT(*) FROM project_reviews WHERE project_id = $1) AS reviews, " +
      "(SELECT COUNT(*) FROM project_decisions WHERE project_id = $1) AS decisions",
    [id],
  );
  return rows[0] ?? { tasks: 0, minutes: 0, reviews: 0, decisions: 0 };
}

/** A project already gone is not refused: what the delete asks for holds. */
export async function delete_project(id: number): Promise<void> {
  const db = await open_database();
  await db.execute("DELETE FROM projects WHERE id = $1", [id]);
}

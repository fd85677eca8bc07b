import type { ProjectRecord } from "../../data/records";
import { update_project, type ProjectPatch } from "../../data/projects";
import { read_projectbase } from "../../bridge/commands/projectbase";
import { parse_projectbase } from "../../intake/projectbase";

// What the project page reads into the record from the folder's .projectbase.md.

export type ProjectbaseSync = Pick<ProjectPatch, "one_liner" | "phase" | "north_star" | "current_focus">;

const blank = (text: string | null | undefined) => text === null || text === undefined || text.trim() === "";

/** The fields of the file that the record lacks: text fields only where the record's are
 * empty or blank, the phase only over "ideation". */
export function projectbase_fields_to_sync(
  project: Pick<ProjectRecord, "one_liner" | "phase" | "north_star" | "current_focus">,
  content: string,
): ProjectbaseSync | null {
  const parsed = parse_projectbase(content);
  const fields: ProjectbaseSync = {};
  if (parsed.one_liner !== null && blank(project.one_liner)) fields.one_liner = parsed.one_liner;
  if (parsed.phase !== null && project.phase === "ideation") fields.phase = parsed.phase;
  if (parsed.north_star !== null && blank(project.north_star)) fields.north_star = parsed.north_star;
  if (parsed.current_focus !== null && blank(project.current_focus)) fields.current_focus = parsed.current_focus;
  return Object.keys(fields).length > 0 ? fields : null;
}

/** Copies what the file adds into the stored record, one way; the fields written, or null
 * when there is no file, nothing to add, or anything failed. */
export async function sync_from_projectbase(project: ProjectRecord): Promise<ProjectbaseSync | null> {
  try {
    const file = await read_projectbase(project.path);
    if (file === null) return null;
    const fields = projectbase_fields_to_sync(project, file.content);
    if (fields === null) return null;
    await update_project(project.id, fields);
    return fields;
  } catch {
    return null;
  }
}

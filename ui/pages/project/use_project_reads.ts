/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useQuery } from "@tanstack/react-query";
import type { ActivityLogRecord, ProjectRecord } from "../../data/records";
import { activity_query, detected_phase_query, has_key_query, icon_query, projectbase_query } from "../../data/queries";
import { KEYRING_WORD } from "../../bridge/platform";
import { failed_in_bridge } from "../../bridge/bridge";
import { error_text } from "../../kit/format";

const NO_ACTIVITY: ActivityLogRecord[] = [];

/** The project page's background reads, asked once its record is there; each fails
 * silently, keeping what it showed (or nothing), but for the keyring, whose failure is said. */
export function use_project_reads(project_id: number, project: ProjectRecord | null) {
  const folder = project?.path ?? "";
  const enabled = project !== null;
  const icon = useQuery({ ...icon_query(folder, project?.icon_path ?? null), enabled }).data ?? null;
  const detected_phase = useQuery({ ...detected_phase_query(project_id), enabled }).data ?? null;
  const base = useQuery({ ...projectbase_query(folder), enabled });
  const activity = useQuery({ ...activity_query(project_id), enabled }).data ?? NO_ACTIVITY;
  const key = useQuery(has_key_query());
  return {
    icon,
    detected_phase,
    /** Whether the folder holds a .projectbase.md; null until known. */
    has_base: base.isError ? false : (base.data ?? null),
    activity,
    has_key: key.data === true,
    api_key_error: !key.isError
      ? null
      : failed_in_bridge(key.error)
        ? error_text(key.error)
        : `Could not read the API key from ${KEYRING_WORD}: ${error_text(key.error)}`,
  };
}

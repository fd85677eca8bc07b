import { invoke } from "../bridge";
import type { GitStatus } from "./git";

export interface ObservedFile {
  path: string;
  status: string;
  modified_at_ms: number | null;
  bytes: number;
}

export interface ProjectSnapshot {
  checked_at_ms: number;
  fingerprint: string;
  git: GitStatus;
  files: ObservedFile[];
  scanned_files: number;
  truncated: boolean;
  warnings: string[];
}

export interface ChangeExcerpt {
  path: string;
  kind: "uncommitted diff (excerpt)" | "saved source excerpt; not proof of a completed feature";
  text: string;
}

export interface ChangeContext {
  snapshot: ProjectSnapshot;
  excerpts: ChangeExcerpt[];
  omitted: number;
}

export const get_project_snapshot = (path: string) => invoke<ProjectSnapshot>("get_project_snapshot", { path });

export const read_change_context = (path: string) => invoke<ChangeContext>("read_change_context", { path });

// The snapshot as the overview, the project cards and the weekly brief fetch it: the
// command's result, or a rejection with its error text.
export const fetch_project_snapshot = get_project_snapshot;

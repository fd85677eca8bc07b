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

// The core's listing rules, by which the front end can tell whether a file a snapshot does
// not list would have been listed had it been there: at most this many files are listed,
// at most this many paths inspected, and a file without a Git status is listed when it was
// saved within the recent window.
export const SNAPSHOT_FILE_LIMIT = 100;
export const SNAPSHOT_PATH_LIMIT = 10_000;
export const RECENT_WINDOW_MS = 172_800_000;

/** UTF-8 byte order of two texts, the order the core sorts paths in (JavaScript's own
 * comparison of UTF-16 units differs from it past U+FFFF). */
export function before_in_byte_order(a: string, b: string): boolean {
  const shorter = Math.min(a.length, b.length);
  for (let i = 0; i < shorter; i += 1) {
    if (a.charCodeAt(i) !== b.charCodeAt(i)) return a.codePointAt(i)! < b.codePointAt(i)!;
  }
  return a.length < b.length;
}

/** The order of a snapshot's files: those with a Git status first, then newest first,
 * files without a time last, equal times by path in byte order. */
export function listed_before(a: ObservedFile, b: ObservedFile): boolean {
  if ((a.status === "") !== (b.status === "")) return a.status !== "";
  const [ta, tb] = [a.modified_at_ms ?? null, b.modified_at_ms ?? null];
  if ((ta === null) !== (tb === null)) return ta !== null;
  if (ta !== null && tb !== null && ta !== tb) return ta > tb;
  return before_in_byte_order(a.path, b.path);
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

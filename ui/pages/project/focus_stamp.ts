import { parse_time } from "../../kit/time";

// When the current focus was last edited on the project page, kept per project in local
// storage. Storage that cannot be read or written is treated as holding nothing.

export const FOCUS_STALE_DAYS = 14;
const DAY_MS = 86_400_000;

const focus_key = (project_id: number) => `tolvane:focus-updated:${project_id}`;

export function stamp_focus_updated(project_id: number, now: Date = new Date()): void {
  try {
    localStorage.setItem(focus_key(project_id), now.toISOString());
  } catch {
    // A full or blocked storage only loses the badge.
  }
}

export function read_focus_updated(project_id: number): string | null {
  try {
    return localStorage.getItem(focus_key(project_id));
  } catch {
    return null;
  }
}

/** Whole days since the stamp, or null without a readable one. */
export function focus_staleness(project_id: number, now: number = Date.now()): number | null {
  const at = parse_time(read_focus_updated(project_id));
  if (at === null) return null;
  return Math.max(0, Math.floor((now - at) / DAY_MS));
}

export function focus_badge_text(days: number): string {
  if (days === 0) return "edited today";
  if (days === 1) return "edited 1d ago";
  return `edited ${days}d ago`;
}

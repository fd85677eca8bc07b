import { parse_time } from "../../kit/time";

// When the current focus was last edited on the project page, kept per project in local
// storage. Storage that cannot be read or written is treated as holding nothing. A new stamp
// is announced to those who show it, so a badge follows the edit at once.

export const FOCUS_STALE_DAYS = 14;
const DAY_MS = 86_400_000;

const focus_key = (project_id: number) => `tolvane:focus-updated:${project_id}`;

const listeners = new Set<() => void>();

/** Calls `listener` after every new stamp (and a stamp written by another tab); returns
 * the unsubscribe function. */
export function subscribe_focus_stamps(listener: () => void): () => void {
  listeners.add(listener);
  window.addEventListener("storage", listener);
  return () => {
    listeners.delete(listener);
    window.removeEventListener("storage", listener);
  };
}

export function stamp_focus_updated(project_id: number, now: Date = new Date()): void {
  try {
    localStorage.setItem(focus_key(project_id), now.toISOString());
  } catch {
    // A full or blocked storage only loses the badge.
  }
  for (const listener of [...listeners]) listener();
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
  return stamp_staleness(read_focus_updated(project_id), now);
}

/** Whole days since the given stamp, or null when it does not read as a time. */
export function stamp_staleness(stamp: string | null, now: number = Date.now()): number | null {
  const at = parse_time(stamp);
  if (at === null) return null;
  return Math.max(0, Math.floor((now - at) / DAY_MS));
}

export function focus_badge_text(days: number): string {
  if (days === 0) return "edited today";
  if (days === 1) return "edited 1d ago";
  return `edited ${days}d ago`;
}

import type { ActivityLogRecord } from "../data/records";
import { format_local_date } from "../kit/format";
import { parse_time } from "../kit/time";

// The words and the day groups of the activity views.

const MERGE_CONFLICT_CODES = new Set(["UU", "AA", "DD", "AU", "UA", "DU", "UD"]);

/** The words shown next to a file for its two-character Git status code. */
export function git_status_label(code: string | null | undefined): string {
  const status = code ?? "";
  if (status === "??") return "New, untracked";
  if (MERGE_CONFLICT_CODES.has(status)) return "Merge conflict";
  if (status.includes("D")) return "Deleted";
  if (status.includes("R")) return "Renamed";
  if (status.includes("A")) return "Added";
  if (status.includes("M")) return "Modified";
  if (status.trim() !== "") return "Uncommitted";
  return "Saved recently";
}

export interface ActivityDayGroup<T extends Pick<ActivityLogRecord, "timestamp"> = ActivityLogRecord> {
  /** The local calendar day as YYYY-MM-DD, or "" for entries without a readable time. */
  dateKey: string;
  label: string;
  items: T[];
}

/** The local calendar day of a stored time (read as UTC when it carries no zone), or ""
 * when there is no time or it cannot be read. */
export function activity_day_key(timestamp: string | null | undefined): string {
  const time = parse_time(timestamp);
  return time === null ? "" : format_local_date(new Date(time));
}

/** "Today", "Yesterday" or the local date of a YYYY-MM-DD key ("Unknown" for ""). */
export function day_label(key: string, now: number = Date.now()): string {
  const today = new Date(now);
  if (key === format_local_date(today)) return "Today";
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (key === format_local_date(yesterday)) return "Yesterday";
  return format_day_label(key, now);
}

/** Entries grouped by the local calendar day of their time, newest day first, each
 * group's entries in the given order; entries without a time last, under "Unknown". */
export function group_activity_by_day<T extends Pick<ActivityLogRecord, "timestamp">>(
  entries: readonly T[],
  now: number = Date.now(),
): ActivityDayGroup<T>[] {
  const groups = new Map<string, T[]>();
  for (const entry of entries) {
    const key = activity_day_key(entry.timestamp);
    const items = groups.get(key);
    if (items) items.push(entry);
    else groups.set(key, [entry]);
  }
  return [...groups.keys()]
    .sort((a, b) => (a < b ? 1 : a > b ? -1 : 0))
    .map((key) => ({ dateKey: key, label: day_label(key, now), items: groups.get(key)! }));
}

const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A YYYY-MM-DD day as a short local date ("Mar 4", with the year when it is not this
 * year's); "Unknown" for the empty key, the key itself when it is not a day. */
export function format_day_label(key: string, now: number = Date.now()): string {
  if (key === "") return "Unknown";
  const match = DAY_KEY.exec(key);
  if (!match) return key;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, month - 1, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return key;
  const same_year = year === new Date(now).getFullYear();
  return date.toLocaleDateString(undefined, same_year ? { month: "short", day: "numeric" } : { month: "short", day: "numeric", year: "numeric" });
}

// The database logs a decision as "<status> suggestion: <title>", its status in lower case.
const DECISION_ENTRY = /^(approved|rejected) suggestion: /;

/** An entry's text as a line of the timeline: a logged decision starts with a capital
 * ("Rejected suggestion: …"); every other text is shown as it was written. */
export function activity_entry_text(entry: Pick<ActivityLogRecord, "source" | "content">): string {
  if (entry.source !== "manual" || !DECISION_ENTRY.test(entry.content)) return entry.content;
  return entry.content.charAt(0).toUpperCase() + entry.content.slice(1);
}

import { parse_time } from "./time";

/** "just now", "5m ago", "3h ago", "2d ago", "4mo ago" or "1y ago"; null for no time. */
export function format_relative_time(text: string | null | undefined, now: number = Date.now()): string | null {
  const time = parse_time(text);
  if (time === null) return null;
  const s = (now - time) / 1000;
  if (s < 60) return "just now";
  const m = s / 60;
  if (m < 60) return `${Math.round(m)}m ago`;
  const h = m / 60;
  if (h < 24) return `${Math.round(h)}h ago`;
  const d = h / 24;
  if (d < 30) return `${Math.round(d)}d ago`;
  const mo = d / 30;
  if (mo < 12) return `${Math.round(mo)}mo ago`;
  return `${Math.round(mo / 12)}y ago`;
}

/** A count of days as "today", "9d", "3w", "5mo" or "2y"; "—" when there is none. */
export function format_day_count(days: number | null | undefined): string {
  if (days === null || days === undefined || !Number.isFinite(days)) return "—";
  if (days < 1) return "today";
  if (days < 14) return `${Math.round(days)}d`;
  if (days < 60) return `${Math.round(days / 7)}w`;
  if (days < 365) return `${Math.round(days / 30)}mo`;
  return `${Math.round(days / 365)}y`;
}

/** The last folder or file name of a path written with "/" or "\". */
export function last_path_component(path: string): string {
  // "." and ".." name the folder itself and its parent, as the file system reads them, so
  // "~/code/atlas/." is "atlas" and "~/code/atlas/src/.." is "atlas" too; where the path
  // says no more than that ("..", "/"), there is no name.
  const pieces: string[] = [];
  for (const piece of path.split(/[/\\]/)) {
    if (piece === "..") pieces.pop();
    else if (piece !== "" && piece !== ".") pieces.push(piece);
  }
  return pieces.length ? pieces[pieces.length - 1] : "";
}

/** The local calendar date of a moment as YYYY-MM-DD. */
export function format_local_date(date: Date = new Date()): string {
  const year = String(date.getFullYear()).padStart(4, "0");
  const month = String(date.getMonth() + 1).padStart(2, "0");
  const day = String(date.getDate()).padStart(2, "0");
  return `${year}-${month}-${day}`;
}

/** A duration in whole minutes as "45m", "2h" or "2h 15m"; "0m" for none. The total is
 * rounded first, so 119.7 minutes read "2h", never "1h 60m". */
export function format_minutes(minutes: number | null | undefined): string {
  if (typeof minutes !== "number" || !Number.isFinite(minutes) || minutes <= 0) return "0m";
  const total = Math.round(minutes);
  const h = Math.floor(total / 60);
  const m = total - h * 60;
  if (h === 0) return `${m}m`;
  if (m === 0) return `${h}h`;
  return `${h}h ${m}m`;
}

const two_digits = (value: number) => String(value).padStart(2, "0");

/** Time since a start as "7:05" under an hour, else "1h 02m 09s"; "—" for no start. */
export function format_elapsed(start: string | null | undefined, now: number = Date.now()): string {
  const from = parse_time(start);
  if (from === null) return "—";
  const seconds = Math.max(0, Math.floor((now - from) / 1000));
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  if (h === 0) return `${m}:${two_digits(s)}`;
  return `${h}h ${two_digits(m)}m ${two_digits(s)}s`;
}

/** A failure as the one sentence to show: rejections of the bridge and of the data layer
 * are texts already; anything else is converted. */
export function error_text(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error && reason.message) return reason.message;
  return String(reason);
}

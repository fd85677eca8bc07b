// The one reader of stored times. SQLite's CURRENT_TIMESTAMP writes "YYYY-MM-DD HH:MM:SS"
// without a zone, and that text is UTC; ISO text is read as written (a date-time without
// an offset is local time, a date alone is midnight UTC).

const SQLITE_TIME = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3})\d*)?)?$/;
const ISO_TIME = /^\d{4}-\d{2}-\d{2}(?:T\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?)?$/i;

/** Milliseconds since the epoch of a stored time text, or null when it is not one. */
export function parse_time(text: string | null | undefined): number | null {
  if (!text) return null;
  const trimmed = text.trim();
  const sqlite = SQLITE_TIME.exec(trimmed);
  if (sqlite) {
    const [, y, mo, d, h, mi, s, ms] = sqlite;
    const value = Date.UTC(+y, +mo - 1, +d, +h, +mi, s ? +s : 0, ms ? +ms.padEnd(3, "0") : 0);
    return valid_fields(value, +y, +mo, +d) ? value : null;
  }
  if (!ISO_TIME.test(trimmed)) return null;
  const value = Date.parse(trimmed);
  return Number.isFinite(value) ? value : null;
}

function valid_fields(value: number, year: number, month: number, day: number): boolean {
  if (!Number.isFinite(value)) return false;
  const date = new Date(value);
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

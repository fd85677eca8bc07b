// Calendar dates as the program stores them: "YYYY-MM-DD" texts, compared as texts. Only
// four-digit years from 1970 on are taken, so that every stored date sorts, reads and
// counts days the same everywhere (a year 0001 or 275760 would not).

export const FIRST_DATE = "1970-01-01";
export const LAST_DATE = "9999-12-31";

// Any number of year digits, so that a year past 9999 is told apart from a text that is no date.
const DATE_TEXT = /^(\d{4,})-(\d{2})-(\d{2})$/;
const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function leap(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

/** Why a YYYY-MM-DD text is not a storable date, or null when it is one. */
function date_fault(text: string): DateRefusal | null {
  const match = DATE_TEXT.exec(text);
  if (!match) return "not_a_date";
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1 || day > MONTH_DAYS[month - 1] + (month === 2 && leap(year) ? 1 : 0)) return "not_a_date";
  return year >= 1970 && year <= 9999 ? null : "out_of_range";
}

/** True for a real calendar date from FIRST_DATE to LAST_DATE, written as YYYY-MM-DD. */
export function is_storable_date(text: string): boolean {
  return date_fault(text) === null;
}

export type DateRefusal = "not_a_date" | "out_of_range";

/** What a date field holds: nothing (it was cleared), a date to store, or a refusal. */
export type DateEntry = { kind: "empty" } | { kind: "date"; date: string } | { kind: "refused"; reason: DateRefusal };

/** Reads a date field's value. `bad_input` is the field's own verdict that what was typed is
 * no date at all (a 30th of February, a half-typed date): its value is then empty, which
 * must not read as a cleared field. */
export function read_date_entry(value: string, bad_input: boolean): DateEntry {
  if (bad_input) return { kind: "refused", reason: "not_a_date" };
  if (value === "") return { kind: "empty" };
  const fault = date_fault(value);
  return fault === null ? { kind: "date", date: value } : { kind: "refused", reason: fault };
}

/** The sentence beside a refused date; `what_stays` says what is stored instead. */
export function date_refusal_text(reason: DateRefusal, what_stays: string): string {
  return reason === "not_a_date"
    ? `That is not a calendar date, so ${what_stays}.`
    : `Only dates from 1970 to 9999 are taken, so ${what_stays}.`;
}

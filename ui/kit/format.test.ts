import { describe, expect, it } from "vitest";
import {
  error_text,
  format_day_count,
  format_elapsed,
  format_local_date,
  format_minutes,
  format_relative_time,
  last_path_component,
} from "./format";
import { parse_time } from "./time";

const NOW = Date.UTC(2025, 5, 15, 12, 0, 0);
const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();

describe("parse_time", () => {
  it.each([
    ["SQLite text is UTC", "2025-06-15 10:00:00", Date.UTC(2025, 5, 15, 10, 0, 0)],
    ["SQLite text with a fraction", "2025-06-15 10:00:00.250", Date.UTC(2025, 5, 15, 10, 0, 0, 250)],
    ["ISO with Z", "2025-06-15T10:00:00.000Z", Date.UTC(2025, 5, 15, 10, 0, 0)],
    ["ISO with an offset", "2025-06-15T12:00:00+02:00", Date.UTC(2025, 5, 15, 10, 0, 0)],
    ["a date alone is midnight UTC", "2025-06-15", Date.UTC(2025, 5, 15)],
    ["ISO without offset is local time", "2025-06-15T10:00:00", new Date(2025, 5, 15, 10, 0, 0).getTime()],
    ["empty", "", null],
    ["null", null, null],
    ["words", "yesterday", null],
    ["loose date text the engine would accept", "June 15, 2025", null],
    ["impossible day", "2025-02-30 10:00:00", null],
  ])("%s", (_name, text, expected) => {
    expect(parse_time(text)).toBe(expected);
  });
});

describe("format_relative_time", () => {
  it.each([
    ["90 seconds ago", ago(90), "2m ago"],
    ["30 seconds ago", ago(30), "just now"],
    ["in the future", ago(-3600), "just now"],
    ["59.6 minutes read 60m", ago(59.6 * 60), "60m ago"],
    ["exactly an hour", ago(3600), "1h ago"],
    ["five hours", ago(5 * 3600), "5h ago"],
    ["three days", ago(3 * 86400), "3d ago"],
    ["sixty days", ago(60 * 86400), "2mo ago"],
    ["two years", ago(730 * 86400), "2y ago"],
    ["SQLite text read as UTC", "2025-06-15 11:00:00", "1h ago"],
    ["unparsable", "not a time", null],
    ["empty", "", null],
    ["null", null, null],
  ])("%s", (_name, text, expected) => {
    expect(format_relative_time(text, NOW)).toBe(expected);
  });
});

describe("format_day_count", () => {
  it.each([
    [0.5, "today"],
    [0, "today"],
    [1, "1d"],
    [13.6, "14d"],
    [14, "2w"],
    [59, "8w"],
    [60, "2mo"],
    [364, "12mo"],
    [400, "1y"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
    [null, "—"],
    [undefined, "—"],
  ])("%s days", (days, expected) => {
    expect(format_day_count(days)).toBe(expected);
  });
});

describe("last_path_component", () => {
  it.each([
    ["/Users/me/code/app/", "app"],
    ["/home/me/code/app", "app"],
    ["C:\\Users\\me\\code\\site\\", "site"],
    ["/", ""],
    ["", ""],
    ["app", "app"],
    ["/home/me/code/app/.", "app"],
    ["/home/me/code/app/./", "app"],
    ["/home/me/code/app/src/..", "app"],
    ["/home/me/code/app/src/../", "app"],
    ["/home/me/code/app/src/../..", "code"],
    ["/..", ""],
    ["..", ""],
    [".", ""],
    ["/home/.../x", "x"],
    ["/home/me/.config", ".config"],
  ])("%s", (path, expected) => {
    expect(last_path_component(path)).toBe(expected);
  });
});

describe("format_local_date", () => {
  it.each([
    [new Date(2025, 0, 5, 23, 59), "2025-01-05"],
    [new Date(2025, 11, 31, 0, 0), "2025-12-31"],
    [new Date(987, 2, 9, 12, 0), "0987-03-09"],
  ])("%s", (date, expected) => {
    expect(format_local_date(date)).toBe(expected);
  });
});

describe("format_minutes", () => {
  it.each([
    [0, "0m"],
    [-5, "0m"],
    [Number.NaN, "0m"],
    [Number.POSITIVE_INFINITY, "0m"],
    [null, "0m"],
    [0.4, "0m"],
    [45, "45m"],
    [59, "59m"],
    [60, "1h"],
    [61, "1h 1m"],
    [120, "2h"],
    [135, "2h 15m"],
    [1500, "25h"],
    // The rounding carries into the hours instead of showing 60 minutes.
    [59.6, "1h"],
    [119.7, "2h"],
    [90.4, "1h 30m"],
  ])("%s minutes", (minutes, expected) => {
    expect(format_minutes(minutes)).toBe(expected);
  });
});

describe("format_elapsed", () => {
  const START = "2025-06-15T12:00:00.000Z";
  const at = (seconds: number) => Date.parse(START) + seconds * 1000;
  it.each([
    ["just started", at(0), "0:00"],
    ["59 seconds", at(59), "0:59"],
    ["a fraction is cut, not rounded", at(59.9), "0:59"],
    ["7 minutes 5 seconds", at(425), "7:05"],
    ["59:59", at(3599), "59:59"],
    ["an hour", at(3600), "1h 00m 00s"],
    ["1h 02m 09s", at(3729), "1h 02m 09s"],
    ["over a day", at(26 * 3600 + 61), "26h 01m 01s"],
    ["a start in the future", at(-30), "0:00"],
  ])("%s", (_name, now, expected) => {
    expect(format_elapsed(START, now)).toBe(expected);
  });

  it.each([["not a time"], [""], [null]])("an unreadable start %j reads —", (start) => {
    expect(format_elapsed(start, at(10))).toBe("—");
  });

  it("reads SQLite's own UTC text too", () => {
    expect(format_elapsed("2025-06-15 12:00:00", at(65))).toBe("1:05");
  });
});

describe("error_text", () => {
  it.each([
    ["a sentence", "Task no longer exists", "Task no longer exists"],
    ["an Error", new Error("Minutes must be positive."), "Minutes must be positive."],
    ["anything else", 42, "42"],
  ])("%s", (_name, reason, expected) => {
    expect(error_text(reason)).toBe(expected);
  });
});

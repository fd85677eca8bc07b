import { describe, expect, it } from "vitest";
import { minutes_between } from "./time_log";

describe("minutes_between", () => {
  const START = "2025-06-15T12:00:00.000Z";
  const plus = (seconds: number) => new Date(Date.parse(START) + seconds * 1000).toISOString();
  it.each([
    ["29 seconds give at least one minute", START, plus(29), 1],
    ["90 seconds round half up", START, plus(90), 2],
    ["89 seconds round down", START, plus(89), 1],
    ["an hour", START, plus(3600), 60],
    ["end equal to start", START, START, 0],
    ["end before start", START, plus(-600), 0],
    ["unreadable start", "soon", plus(600), 0],
    ["unreadable end", START, "", 0],
    ["SQLite text is UTC", "2025-06-15 12:00:00", plus(300), 5],
  ])("%s", (_name, start, end, expected) => {
    expect(minutes_between(start, end)).toBe(expected);
  });
});

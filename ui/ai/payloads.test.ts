import { describe, expect, it } from "vitest";
import {
  read_break_down,
  read_briefing_payload,
  read_onboarding_draft,
  read_session_plan,
  read_task_estimate,
  read_weekly_brief_payload,
} from "./payloads";

// Stored rows may hold anything a model once answered: the readers must never throw and
// must hand screens only the kinds they expect.
const ODD_VALUES: unknown[] = [null, undefined, 7, "text", [], [1, 2], true, { unrelated: 1 }];

describe("payload readers", () => {
  it.each(ODD_VALUES.map((value) => [JSON.stringify(value) ?? "undefined", value]))(
    "read %s as empty payloads",
    (_name, value) => {
      expect(read_briefing_payload(value)).toEqual({
        detected_phase: "",
        detected_phase_confidence: "",
        detected_phase_reasoning: "",
        what_youve_built: [],
        whats_remaining: [],
        suggested_north_star: null,
        estimated_completion_days: null,
        estimated_completion_reasoning: "",
        next_moves: [],
      });
      expect(read_weekly_brief_payload(value).highlights).toEqual([]);
      expect(read_weekly_brief_payload(value).momentum).toBeNull();
      expect(read_session_plan(value).steps).toEqual([]);
      expect(read_break_down(value).subtasks).toEqual([]);
      expect(read_onboarding_draft(value).questions).toEqual([]);
      expect(read_task_estimate(value).estimated_minutes).toBeNull();
    },
  );

  it("keep fields of the right kind and skip list items of the wrong kind", () => {
    const briefing = read_briefing_payload({
      detected_phase: "mvp",
      detected_phase_reasoning: 12,
      what_youve_built: ["Parser", 3, null, { text: "x" }, "CLI"],
      whats_remaining: "tests",
      suggested_north_star: "  ",
      estimated_completion_days: "12",
      next_moves: [{ title: "Ship", description: 4 }, "not an object", null],
    });
    expect(briefing).toMatchObject({
      detected_phase: "mvp",
      detected_phase_reasoning: "",
      what_youve_built: ["Parser", "CLI"],
      whats_remaining: [],
      suggested_north_star: null,
      estimated_completion_days: null,
      next_moves: [{ title: "Ship", description: "", rationale: "" }],
    });
    const weekly = read_weekly_brief_payload({
      highlights: ["A", 1],
      momentum: { project_names: ["Atlas", { name: "x" }], note: null },
      stalling: [],
      focus_this_week: "Atlas",
    });
    expect(weekly.momentum).toEqual({ project_names: ["Atlas"], note: "" });
    expect(weekly.stalling).toBeNull();
    expect(weekly.focus_this_week).toBeNull();
    expect(weekly.highlights).toEqual(["A"]);
  });

  it.each([
    [95, 95],
    [94.6, 95],
    ["95", null],
    [Number.NaN, null],
    [Infinity, null],
    [-30, null],
    [1e300, null],
    [null, null],
  ])("keep an estimate of %s minutes as %s", (minutes, expected) => {
    expect(read_task_estimate({ estimated_minutes: minutes }).estimated_minutes).toBe(expected);
  });
});

import { describe, expect, it } from "vitest";
import { build_briefing_message, build_session_plan_message, intent_for_activity } from "./briefing";
import { build_estimate_message } from "./estimate";
import { build_break_down_message } from "./break_down";
import { build_projectbase_message } from "./onboarding";
import { format_calibration_for_estimate } from "./text";
import { read_onboarding_draft } from "../payloads";
import { a_project, a_scan, a_task, an_entry } from "../../tests/support/ai_fixtures";
import type { CalibrationSummary } from "../../data/stats";

const tasks = (count: number, fields = {}) =>
  Array.from({ length: count }, (_, i) => a_task({ id: i + 1, title: `Task ${i + 1}`, ...fields }));

const CALIBRATION: CalibrationSummary = {
  scope: "project",
  sample_size: 4,
  per_bucket: [
    { bucket: "half_day", sample_size: 3, median_minutes: 240, ratio_actual_vs_bucket_midpoint: 1.33 },
    { bucket: "under_1hr", sample_size: 1, median_minutes: 45, ratio_actual_vs_bucket_midpoint: 1.5 },
  ],
};

const lines_of = (text: string) => text.split("\n");

describe("briefing request", () => {
  it("writes 25 of 30 open tasks and the rest as a count", () => {
    const lines = lines_of(build_briefing_message(a_project(), a_scan(), [], tasks(30), [], null));
    expect(lines.filter((l) => l.startsWith("- [medium] Task "))).toHaveLength(25);
    expect(lines).toContain("## Open tasks (30)");
    expect(lines.at(-1)).toBe("(5 more truncated.)");
  });

  it("writes the whole message in order", () => {
    const text = build_briefing_message(
      a_project({ north_star: "Parse everything" }),
      a_scan(),
      [an_entry({ source: "ai" }), an_entry({ content: "Met the client" })],
      [a_task({ title: "Lexer", priority: "high", estimated_bucket: "multi_day" })],
      tasks(16, { status: "done" }),
      CALIBRATION,
    );
    expect(lines_of(text)).toEqual([
      "Project metadata:",
      "Project name: Atlas",
      "Type: code",
      "Phase: prototype",
      "North Star: Parse everything",
      "",
      "## Code scan",
      "# Code scan for /home/me/atlas",
      "Total files: 0.",
      "",
      "## Recent activity log (manual notes + git events, AI events filtered out)",
      "- [manual] 2025-03-04: Met the client",
      "",
      "## Open tasks (1)",
      "- [high] Lexer — multi-day",
      "",
      "## Recently completed tasks (16)",
      ...Array.from({ length: 15 }, (_, i) => `- Task ${i + 1}`),
      "",
      "## User's estimate-vs-actual calibration (project, n=4)",
      "- ½ day: median 240m, ratio 1.33x bucket midpoint (n=3)",
      "- <1h: median 45m, ratio 1.50x bucket midpoint (n=1)",
    ]);
  });

  it("says so when there are no open tasks, and leaves out an empty calibration", () => {
    const text = build_briefing_message(a_project(), a_scan(), [], [], [], { scope: "global", sample_size: 0, per_bucket: [] });
    expect(text.endsWith("\n\n## Open tasks: none")).toBe(true);
  });
});

describe("session-plan request", () => {
  it("writes the intent, the saved briefing and 25 of 30 tasks without a rest line", () => {
    const text = build_session_plan_message(
      a_project(),
      "  Add checkout  ",
      { what_youve_built: ["Parser"], whats_remaining: "not a list", detected_phase: "mvp", detected_phase_confidence: "high", detected_phase_reasoning: "Works." } as never,
      a_scan(),
      tasks(30),
      tasks(12, { status: "done" }),
      [],
      CALIBRATION,
    );
    const lines = lines_of(text);
    expect(lines.slice(0, 18)).toEqual([
      "## User's intent for this session",
      "Add checkout",
      "",
      "## Project metadata",
      "Project name: Atlas",
      "Type: code",
      "Phase: prototype",
      "",
      "## Saved project briefing (may be outdated; fresh observations take precedence)",
      "Phase (detected): mvp (high)",
      "Phase reasoning: Works.",
      "",
      "Built so far:",
      "- Parser",
      "",
      "Remaining:",
      "",
      "## Code scan",
    ]);
    expect(lines.filter((l) => l.startsWith("- [medium] Task "))).toHaveLength(25);
    expect(text).not.toContain("more truncated");
    expect(lines.filter((l) => /^- Task \d+$/.test(l))).toHaveLength(10);
    expect(lines.slice(-3)).toEqual([
      "## Estimate-vs-actual calibration (project, n=4)",
      "- ½ day: median 240m, ratio 1.33x",
      "- <1h: median 45m, ratio 1.5x",
    ]);
  });

  it("has no task section without open tasks", () => {
    const text = build_session_plan_message(a_project(), "x", null, a_scan(), [], [], [], null);
    expect(text).not.toContain("## Open tasks");
    expect(text).not.toContain("## Saved project briefing");
    expect(text.endsWith("## Recent activity log (manual notes + git events, AI events filtered out)\n(no recent non-AI activity entries)")).toBe(true);
  });

  it.each([
    ["an intent of exactly 60 characters is whole", "a".repeat(60), "a".repeat(60)],
    ["one of 61 keeps 57 and an ellipsis", "b".repeat(61), `${"b".repeat(57)}…`],
    ["emoji count as one character each", "😀".repeat(61), `${"😀".repeat(57)}…`],
    ["a missing intent is empty", undefined as unknown as string, ""],
  ])("%s", (_name, intent, expected) => {
    expect(intent_for_activity(intent)).toBe(expected);
  });
});

describe("task and onboarding requests", () => {
  it("break-down message with and without a scan", () => {
    expect(build_break_down_message(a_project(), a_task())).toBe(
      "Project context:\nProject name: Atlas\nType: code\nPhase: prototype\n\nTask to break down:\nTask title: Write the parser\nPriority: medium",
    );
    expect(build_break_down_message(a_project(), a_task(), a_scan())).toMatch(/Priority: medium\n\n# Code scan for \/home\/me\/atlas\nTotal files: 0\.$/);
  });

  it("estimate message adds the calibration paragraph only with samples", () => {
    expect(build_estimate_message(a_project(), a_task(), { scope: "global", sample_size: 0, per_bucket: [] })).toBe(
      "Project context:\nProject name: Atlas\nType: code\nPhase: prototype\n\nEstimate this task:\nTask title: Write the parser\nPriority: medium",
    );
    const text = build_estimate_message(a_project(), a_task(), CALIBRATION);
    expect(text.split("\n\n").at(-1)).toBe(format_calibration_for_estimate(CALIBRATION));
    expect(format_calibration_for_estimate(CALIBRATION)!.split("\n")).toEqual([
      "Past estimate-vs-actual data for this user (project, n=4):",
      "- ½ day: median 240m actual; ratio 1.33x bucket midpoint (n=3)",
      "- <1h: median 45m actual; ratio 1.50x bucket midpoint (n=1)",
      "Use these to calibrate: if a bucket's ratio is consistently >1, this user typically takes longer than the bucket midpoint suggests; bias your estimate accordingly without overcorrecting on small sample sizes.",
    ]);
  });

  it("projectbase message writes the draft and every answer, missing texts empty", () => {
    const draft = read_onboarding_draft({ summary: "A parser.", tech_stack: null });
    const text = build_projectbase_message(a_project(), a_scan(), draft, [
      { question: "Who uses it?", answer: "Me" },
      { question: "Launch date?", answer: "(skipped)" },
    ]);
    expect(text).not.toContain("undefined");
    expect(lines_of(text).slice(-11)).toEqual([
      "",
      "## Code-derived draft (your earlier output)",
      "Summary: A parser.",
      "Tech stack: ",
      "Apparent state: ",
      "",
      "## User's answers to the questions you asked",
      "Q: Who uses it?",
      "A: Me",
      "Q: Launch date?",
      "A: (skipped)",
    ]);
  });
});

import { describe, expect, it } from "vitest";
import {
  build_weekly_brief_message,
  cut_utf8_bytes,
  fit_project_block,
  format_project_block,
  REQUEST_BYTE_LIMIT,
  share_bytes,
  utf8_bytes,
  type WeeklyProjectInput,
} from "./weekly_brief";
import { build_system_text } from "../gateway";
import { WEEKLY_BRIEF_PROMPT } from "../prompts";
import { a_project, an_entry } from "../../tests/support/ai_fixtures";
import type { ProjectSnapshot } from "../../bridge/commands/activity";

const SYSTEM = build_system_text(WEEKLY_BRIEF_PROMPT);
const CHECKED = Date.UTC(2025, 2, 3, 9, 30, 0, 123);

function a_snapshot(files: number, path_length = 20): ProjectSnapshot {
  return {
    checked_at_ms: CHECKED,
    fingerprint: "f1",
    git: {
      is_repo: true,
      current_branch: "main",
      last_commit_date: "2025-03-02T18:00:00+00:00",
      last_commit_message: "Tidy",
      uncommitted_changes_count: 2,
      recent_commits: Array.from({ length: 20 }, (_, i) => ({
        hash: `${i}`.padStart(40, "a"),
        short_hash: `${i}`.padStart(7, "a"),
        date: "2025-03-02T18:00:00+00:00",
        message: `Commit ${i}`,
      })),
      checked_at_ms: CHECKED,
    },
    // Newest first, as the core lists them; multi-byte names count by their bytes.
    files: Array.from({ length: files }, (_, i) => ({
      path: `src/módulo_${String(i).padStart(3, "0")}/${"ü".repeat(path_length)}.ts`,
      status: i % 3 === 0 ? " M" : "",
      modified_at_ms: CHECKED - i * 1000,
      bytes: 1000 + i,
    })),
    scanned_files: files,
    truncated: false,
    warnings: [],
  };
}

function an_input(name: string, fields: Partial<WeeklyProjectInput> = {}): WeeklyProjectInput {
  return {
    project: a_project({ name }),
    snapshot: { ok: true, snapshot: a_snapshot(3) },
    stats: null,
    briefing: null,
    activity: [],
    ...fields,
  };
}

const bytes_sent = (message: string) => utf8_bytes(message) + utf8_bytes(SYSTEM);

describe("weekly brief message", () => {
  it("keeps the full format for two projects", () => {
    const snapshot = a_snapshot(2);
    const message = build_weekly_brief_message(
      [
        an_input("Atlas", {
          project: a_project({
            name: "Atlas",
            phase: "mvp",
            one_liner: "A parser",
            north_star: "Parse all",
            current_focus: "Errors",
            last_opened_at: "2025-03-01 10:00:00",
          }),
          snapshot: { ok: true, snapshot },
          stats: {
            total_tasks: 9,
            open_tasks: 5,
            done_tasks: 3,
            blocked_tasks: 1,
            estimated_minutes_remaining: 150,
            actual_minutes_logged: 300,
            recent_minutes_per_day: 45,
            active_days: 1,
          },
          briefing: {
            id: 1,
            project_id: 1,
            generated_at: "2025-02-28 08:00:00",
            model: "m",
            scan_commit_hash: null,
            payload: { detected_phase: "mvp", detected_phase_confidence: "high", what_youve_built: ["A", "B", "C", "D"], whats_remaining: [] },
          },
          activity: [
            an_entry({ source: "ai", content: "skip" }),
            an_entry({ content: "Call Ana", timestamp: "2025-03-02 12:00:00" }),
            an_entry({ source: "git" }),
            an_entry({ content: "Pick a name" }),
          ],
        }),
        an_input("Kettle", {
          project: a_project({ name: "Kettle", type: "physical", phase: "ideation" }),
          snapshot: { ok: false, error: "Path does not exist or is not a directory: /gone" },
          stats: {
            total_tasks: 0,
            open_tasks: 0,
            done_tasks: 0,
            blocked_tasks: 0,
            estimated_minutes_remaining: 0,
            actual_minutes_logged: 0,
            recent_minutes_per_day: 0,
            active_days: 0,
          },
        }),
      ],
      SYSTEM,
    );
    expect(message).toBe(
      [
        "# Portfolio of 2 projects",
        "",
        "",
        "",
        "### Atlas",
        "Type: code · Phase: mvp",
        "One-liner: A parser",
        "North Star: Parse all",
        "Current focus: Errors",
        "Last opened: 2025-03-01 10:00:00",
        `Local observations checked 2025-03-03T09:30:00.123Z: ${JSON.stringify(snapshot)}`,
        "Tasks: 5 open · 1 blocked · 3 done · ~3h remaining estimated",
        "Recent pace: 1 active day in last 14d, ~45 min/active-day",
        "Briefing (2025-02-28 08:00:00): detected_phase=mvp (high).",
        "Built: A; B; C",
        "Recent user notes:",
        "  - 2025-03-02: Call Ana",
        "  - 2025-03-04: Pick a name",
        "",
        "### Kettle",
        "Type: physical · Phase: ideation",
        "Local activity UNKNOWN: Path does not exist or is not a directory: /gone. Do not infer inactivity.",
        "Tasks: 0 open · 0 done",
        "Timer records: no time logged in the last 14 days. This does NOT mean no work was done.",
      ].join("\n"),
    );
  });

  it.each([
    ["Path does not exist or is not a directory: /gone", "Path does not exist or is not a directory: /gone."],
    ["Tolvane is not reachable.", "Tolvane is not reachable."],
    ["Is the folder mounted?", "Is the folder mounted?"],
  ])("states a failed folder check %j in one sentence with one full stop", (error, sentence) => {
    const message = build_weekly_brief_message([an_input("Kettle", { snapshot: { ok: false, error } })], SYSTEM);
    expect(message.split("\n")).toContain(`Local activity UNKNOWN: ${sentence} Do not infer inactivity.`);
  });

  it("names one project in the singular", () => {
    expect(build_weekly_brief_message([an_input("Atlas")], SYSTEM).startsWith("# Portfolio of 1 project\n\n\n\n### Atlas\n")).toBe(true);
  });

  it("fits 40 projects with 100-file snapshots within the limit, every heading kept and every cut stated", () => {
    const inputs = Array.from({ length: 40 }, (_, i) => an_input(`Project ${i} ✨`, { snapshot: { ok: true, snapshot: a_snapshot(100, 60) } }));
    const full = inputs.map((input) => JSON.stringify(input.snapshot)).join("");
    expect(utf8_bytes(full)).toBeGreaterThan(REQUEST_BYTE_LIMIT);

    const message = build_weekly_brief_message(inputs, SYSTEM);
    expect(bytes_sent(message)).toBeLessThanOrEqual(REQUEST_BYTE_LIMIT);
    const blocks = message.split("\n\n").slice(2);
    expect(blocks).toHaveLength(40);
    blocks.forEach((block, i) => {
      expect(block.startsWith(`### Project ${i} ✨\nType: code · Phase: prototype\nLocal observations checked 2025-03-03T09:30:00.123Z: {`)).toBe(true);
      const observed = JSON.parse(block.split("\n")[2].replace(/^Local observations checked [^:]+:\d\d:\d\d\.\d+Z: /, "")) as ProjectSnapshot;
      // The newest files stay; commits are cut to five.
      expect(observed.files.length).toBeGreaterThan(0);
      expect(observed.files.length).toBeLessThan(100);
      expect(observed.files[0].path).toBe(a_snapshot(1, 60).files[0].path);
      expect(observed.git.recent_commits).toHaveLength(5);
      expect(block.split("\n")[3]).toBe(
        `(Observations shortened to fit the request: ${observed.files.length} of 100 files and 5 of 20 recent commits are listed; the oldest were left out.)`,
      );
    });
  });

  it("cuts only the project that is over its share, down to counts and then its text", () => {
    const huge = "Ω".repeat(300_000);
    const inputs = [
      an_input("Small"),
      an_input("Huge", { project: a_project({ name: "Huge", north_star: huge }), snapshot: { ok: true, snapshot: a_snapshot(100) } }),
      an_input("Also small"),
    ];
    const message = build_weekly_brief_message(inputs, SYSTEM);
    expect(bytes_sent(message)).toBeLessThanOrEqual(REQUEST_BYTE_LIMIT);
    const blocks = message.split("\n\n").slice(2);
    expect(blocks[0]).toBe(build_weekly_brief_message([inputs[0]], SYSTEM).split("\n\n").slice(2)[0]);
    expect(blocks[2]).toContain(JSON.stringify(a_snapshot(3)));
    expect(blocks[1].startsWith("### Huge\nType: code · Phase: prototype\nNorth Star: ΩΩ")).toBe(true);
    expect(blocks[1].endsWith("\n(The rest of this project's details were left out to fit the request.)")).toBe(true);
  });

  it("shortens a block step by step as its share shrinks, never beyond its share", () => {
    const input = an_input("Atlas", {
      project: a_project({ name: "Atlas", north_star: "Ship ✨ it" }),
      snapshot: { ok: true, snapshot: a_snapshot(100) },
      activity: [an_entry({ content: "A note of some length to keep" })],
    });
    const full = format_project_block(input);
    const stage = (block: string) =>
      block === full
        ? 0
        : block.includes("(Observations shortened to fit the request:")
          ? 1
          : block.includes("(summary only, to fit the request)")
            ? 2
            : 3;
    const seen: number[] = [];
    for (let limit = utf8_bytes(full); limit >= 0; limit -= 7) {
      const block = fit_project_block(input, limit);
      expect(utf8_bytes(block)).toBeLessThanOrEqual(limit);
      seen.push(stage(block));
    }
    expect(seen).toEqual([...seen].sort((a, b) => a - b));
    expect(new Set(seen)).toEqual(new Set([0, 1, 2, 3]));
    const counted = fit_project_block(input, 700);
    expect(counted.split("\n")).toEqual([
      "### Atlas",
      "Type: code · Phase: prototype",
      "North Star: Ship ✨ it",
      "Local observations checked 2025-03-03T09:30:00.123Z (summary only, to fit the request): 100 recently changed files, 2 uncommitted changes, 20 recent commits, last commit 2025-03-02T18:00:00+00:00.",
      "Recent user notes:",
      "  - 2025-03-04: A note of some length to keep",
    ]);
  });
});

describe("byte counting and sharing", () => {
  it.each(["plain", "Grüße", "日本語", "😀 emoji", "lone \ud800 surrogate", "\udc00 low first", ""])("counts %s as the encoder does", (text) => {
    expect(utf8_bytes(text)).toBe(new TextEncoder().encode(text).length);
  });

  it.each([
    ["ab😀cd", 5, "ab"],
    ["ab😀cd", 6, "ab😀"],
    ["ΩΩΩ", 5, "ΩΩ"],
    ["abc", 0, ""],
  ])("cuts %s to %i bytes on a character boundary", (text, limit, expected) => {
    expect(cut_utf8_bytes(text, limit)).toBe(expected);
  });

  it.each([
    [[10, 10], 100, [10, 10]],
    [[10, 500, 500], 310, [10, 150, 150]],
    [[100, 5, 100], 60, [27, 5, 28]],
    [[10, 10], -5, [0, 0]],
  ])("shares %j within %i bytes as %j", (sizes, budget, expected) => {
    const shares = share_bytes(sizes, budget);
    expect(shares).toEqual(expected);
    expect(shares.reduce((a, b) => a + b, 0)).toBeLessThanOrEqual(Math.max(0, budget));
  });
});

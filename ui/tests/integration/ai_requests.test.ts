import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { COMMON_SYSTEM_PREAMBLE, CUT_OFF_MESSAGE, INVALID_REPLY_MESSAGE } from "../../ai/gateway";
import {
  BREAK_DOWN_PROMPT,
  BRIEFING_PROMPT,
  ESTIMATE_PROMPT,
  ONBOARDING_ANALYSIS_PROMPT,
  PROJECTBASE_WRITER_PROMPT,
  SESSION_PLAN_PROMPT,
  WEEKLY_BRIEF_PROMPT,
} from "../../ai/prompts";
import { generate_briefing, plan_session } from "../../ai/requests/briefing";
import { generate_weekly_brief, NO_PROJECTS_MESSAGE } from "../../ai/requests/weekly_brief";
import { suggest_subtasks } from "../../ai/requests/break_down";
import { estimate_task } from "../../ai/requests/estimate";
import { analyze_for_onboarding, generate_projectbase } from "../../ai/requests/onboarding";
import { read_onboarding_draft } from "../../ai/payloads";
import { scan_project } from "../../bridge/commands/scanner";
import { get_project, insert_project, update_project } from "../../data/projects";
import { insert_task, insert_tasks, list_tasks, update_task } from "../../data/tasks";
import { apply_estimate, estimate_patch, import_session_plan, import_starter_tasks, import_subtasks } from "../../ai/task_imports";
import { rows_to_import, to_subtask_draft, to_subtask_row } from "../../ai/break_down_dialog";
import { insert_activity, list_activity } from "../../data/activity";
import { get_latest_briefing, get_latest_weekly_brief } from "../../data/briefings";
import type { ProjectRecord } from "../../data/records";
import { git, make_project_folder } from "../support/git_repo";
import { invoke } from "../../bridge/bridge";
import { DATABASE_URL } from "../../data/database";
import { BRIEFING, clear_tables, count_rows, start_ai_core, TEST_KEY, type AiCore } from "./ai_core";

// The AI requests against the real program and the loopback stand-in of the Messages API:
// what leaves, what is stored, and that nothing is stored from a bad or cut-off reply.

let ai: AiCore;
let repo: string;
let plain: string;

beforeAll(async () => {
  ai = await start_ai_core();
  repo = make_project_folder(
    {
      "package.json": JSON.stringify({ name: "atlas", homepage: "https://atlas.example.com" }),
      "README.md": "# Atlas\nA parser.",
      "src/main.ts": "// TODO: handle errors\nexport {};\n",
    },
    ["Start the parser", "Add the lexer"],
  );
  plain = make_project_folder({ "notes.md": "No history here." });
}, 60_000);
afterAll(async () => {
  await ai?.stop();
  for (const folder of [repo, plain]) if (folder) rmSync(folder, { recursive: true, force: true });
});

beforeEach(async () => {
  await clear_tables();
  ai.api.reset();
  ai.consents.length = 0;
  ai.set_consent(true);
});

async function a_project(fields: { name?: string; path?: string; live_url?: string } = {}): Promise<ProjectRecord> {
  const id = await insert_project({
    name: fields.name ?? "Atlas",
    type: "code",
    path: fields.path ?? repo,
    phase: "prototype",
    one_liner: "A parser",
  });
  if (fields.live_url) await update_project(id, { live_url: fields.live_url });
  return (await get_project(id))!;
}

async function a_task(project: ProjectRecord) {
  const id = await insert_task({ project_id: project.id, title: "Write the lexer", priority: "high" });
  return (await list_tasks(project.id)).find((task) => task.id === id)!;
}

const PLAN = { goal: "Checkout", steps: [{ title: "A" }, { title: "B" }], claude_code_prompt: "Do it." };
const WEEKLY = {
  highlights: ["Atlas moves"],
  momentum: { project_names: ["Atlas"], note: "Commits." },
  stalling: { project_names: [], note: "" },
  focus_this_week: { project_names: ["Atlas"], note: "Finish the lexer." },
  consider_pausing: { project_names: [], note: "" },
  cross_project_pattern: "",
};

async function activity_texts(project: ProjectRecord): Promise<string[]> {
  return (await list_activity(project.id)).map((entry) => entry.content);
}

interface Feature {
  name: string;
  model: string;
  max_tokens: number;
  prompt: string;
  reply: string;
  /** Runs the feature for a fresh project and returns that project. */
  run: () => Promise<ProjectRecord>;
  activity: string;
}

const FEATURES: Feature[] = [
  {
    name: "briefing",
    model: "claude-opus-4-7",
    max_tokens: 3072,
    prompt: BRIEFING_PROMPT,
    reply: JSON.stringify(BRIEFING),
    run: async () => {
      const project = await a_project({ live_url: "https://kept.example.com" });
      await generate_briefing(project, [], []);
      return project;
    },
    activity: "Generated project briefing — phase: prototype (medium), 1 next move",
  },
  {
    name: "session plan",
    model: "claude-haiku-4-5",
    max_tokens: 2048,
    prompt: SESSION_PLAN_PROMPT,
    reply: JSON.stringify(PLAN),
    run: async () => {
      const project = await a_project();
      await plan_session(project, "Add checkout", null, [], []);
      return project;
    },
    activity: 'Planned next session — "Add checkout" (2 steps)',
  },
  {
    name: "weekly brief",
    model: "claude-opus-4-7",
    max_tokens: 3072,
    prompt: WEEKLY_BRIEF_PROMPT,
    reply: JSON.stringify(WEEKLY),
    run: async () => {
      const project = await a_project();
      await generate_weekly_brief();
      return project;
    },
    activity: "Included in weekly brief covering 1 project",
  },
  {
    name: "break-down",
    model: "claude-opus-4-7",
    max_tokens: 2048,
    prompt: BREAK_DOWN_PROMPT,
    reply: '{"subtasks":[{"title":"Tokens"},{"title":"Errors"},{"title":"Tests"}]}',
    run: async () => {
      const project = await a_project();
      await suggest_subtasks(project, await a_task(project));
      return project;
    },
    activity: 'Generated 3 subtasks for "Write the lexer"',
  },
  {
    name: "estimate",
    model: "claude-haiku-4-5",
    max_tokens: 512,
    prompt: ESTIMATE_PROMPT,
    reply: '{"estimated_bucket":"half_day","estimated_minutes":200,"confidence":"low","reasoning":"Unclear."}',
    run: async () => {
      const project = await a_project();
      const task = await a_task(project);
      await apply_estimate(project.id, task, await estimate_task(project, task));
      return project;
    },
    activity: 'Estimated "Write the lexer" as half_day (low confidence)',
  },
  {
    name: "onboarding analysis",
    model: "claude-opus-4-7",
    max_tokens: 4096,
    prompt: ONBOARDING_ANALYSIS_PROMPT,
    reply: '{"summary":"A parser.","candidate_tasks":[{"title":"A"}],"questions":["Who?","When?"]}',
    run: async () => {
      const project = await a_project();
      await analyze_for_onboarding(project);
      return project;
    },
    activity: "Onboarded project from code scan — 1 candidate task, 2 questions",
  },
  {
    name: ".projectbase.md text",
    model: "claude-opus-4-7",
    max_tokens: 3072,
    prompt: PROJECTBASE_WRITER_PROMPT,
    reply: "\n# Atlas\n\n## One-liner\nA parser.\n",
    run: async () => {
      const project = await a_project();
      const scan = await scan_project(project.path);
      await generate_projectbase(project, scan, read_onboarding_draft({ summary: "A parser." }), [
        { question: "Who?", answer: "Me" },
      ]);
      return project;
    },
    activity: "Generated .projectbase.md from code scan + 1 answer",
  },
];

describe("what each feature sends", () => {
  it.each(FEATURES.map((feature) => [feature.name, feature]))("%s", async (_name, feature) => {
    ai.api.reply_text(feature.reply);
    const project = await feature.run();

    expect(ai.api.requests).toHaveLength(1);
    const [request] = ai.api.requests;
    expect([request.method, request.path]).toEqual(["POST", "/v1/messages"]);
    expect(request.headers["x-api-key"]).toBe(TEST_KEY);
    expect(request.headers["anthropic-version"]).toBe("2023-06-01");
    expect(request.headers["content-type"]).toBe("application/json");
    const body = request.json!;
    const system = `${COMMON_SYSTEM_PREAMBLE}\n\n${feature.prompt}`;
    expect(body.model).toBe(feature.model);
    expect(body.max_tokens).toBe(feature.max_tokens);
    expect(body.system).toBe(system);
    expect(body.messages).toHaveLength(1);
    expect(body.messages[0].role).toBe("user");
    expect(body.messages[0].content).not.toContain("undefined");

    // The user saw exactly what left.
    expect(ai.consents).toEqual([
      { model: feature.model, maxTokens: feature.max_tokens, content: `${system}\n\nuser:\n${body.messages[0].content}` },
    ]);
    expect(await activity_texts(project)).toContain(feature.activity);
  });
});

async function counts() {
  return {
    briefings: await count_rows("briefings"),
    weekly_briefs: await count_rows("weekly_briefs"),
    activity_log: await count_rows("activity_log"),
    tasks: await count_rows("tasks"),
  };
}

describe("what is kept of a reply", () => {
  it.each([
    ["a fenced object", "```json\n" + JSON.stringify(BRIEFING) + "\n```"],
    ["prose around an object with a closing brace in a string", `Here you go:\n${JSON.stringify({ ...BRIEFING, detected_phase_reasoning: "see } here" })}\nThanks!`],
  ])("%s is stored", async (_name, text) => {
    const project = await a_project();
    ai.api.reply_text(text);
    const result = await generate_briefing(project, [], []);
    const stored = await get_latest_briefing(project.id);
    expect(stored!.id).toBe(result.id);
    expect(stored!.model).toBe("claude-opus-4-7");
    expect(stored!.payload).toMatchObject({ what_youve_built: ["Lexer"], next_moves: [{ title: "Handle errors" }] });
    expect(stored!.scan_commit_hash).toBe(git(repo, "rev-parse", "HEAD").trim());
  });

  type Reply = (ai: AiCore) => void;
  const FAILURES: [string, Reply, string][] = [
    ["null", (c) => c.api.reply_text("null"), INVALID_REPLY_MESSAGE],
    ["an array", (c) => c.api.reply_text("[1]"), INVALID_REPLY_MESSAGE],
    ["a string", (c) => c.api.reply_text('"x"'), INVALID_REPLY_MESSAGE],
    ["unbalanced braces", (c) => c.api.reply_text('Sure: {"detected_phase": "mvp", '), "Claude response had unbalanced JSON braces."],
    ["no object", (c) => c.api.reply_text("I could not read the project."), "Claude response contained no JSON object."],
    ["a cut-off reply", (c) => c.api.reply_text(JSON.stringify(BRIEFING), { stop_reason: "max_tokens" }), CUT_OFF_MESSAGE],
    [
      "a 429 envelope",
      (c) => c.api.reply_error(429, "rate_limit_error", "Number of request tokens has exceeded your per-minute rate limit"),
      "Anthropic API (rate_limit_error): Number of request tokens has exceeded your per-minute rate limit",
    ],
    [
      "a 429 envelope that says when to try again",
      (c) => c.api.reply_error(429, "rate_limit_error", "Number of request tokens has exceeded your per-minute rate limit.", { "retry-after": "20" }),
      "Anthropic API (rate_limit_error): Number of request tokens has exceeded your per-minute rate limit; try again in 20 seconds.",
    ],
    ["a refused consent", (c) => c.set_consent(false), "Request cancelled. Nothing was sent to Anthropic."],
  ];

  it.each(FAILURES)("a briefing from %s stores nothing", async (_name, reply, message) => {
    const project = await a_project();
    const before = await counts();
    reply(ai);
    await expect(generate_briefing(project, [], [])).rejects.toThrow(message);
    expect(await counts()).toEqual(before);
    expect((await get_project(project.id))!.live_url).toBeNull();
  });

  const OTHER_FAILURES = FEATURES.filter((feature) => feature.name !== "briefing").flatMap((feature) =>
    FAILURES.filter(([name]) => name === "a cut-off reply" || (name === "an array" && feature.prompt !== PROJECTBASE_WRITER_PROMPT)).map(
      ([name, reply, message]) => [`${feature.name} from ${name}`, feature, reply, message] as const,
    ),
  );

  it.each(OTHER_FAILURES)("%s logs and stores nothing", async (_name, feature, reply, message) => {
    reply(ai);
    await expect(feature.run()).rejects.toThrow(message);
    expect(await counts()).toMatchObject({ briefings: 0, weekly_briefs: 0, activity_log: 0 });
  });
});

/** A copy of a reply without the named fields. */
function without<T extends Record<string, unknown>>(reply: T, ...keys: string[]): Record<string, unknown> {
  return Object.fromEntries(Object.entries(reply).filter(([key]) => !keys.includes(key)));
}

const refused = (sentence: string) => `Claude's ${sentence}; nothing was saved.`;

describe("a reply of the wrong shape is refused before anything is saved", () => {
  const BRIEFINGS: [string, unknown, string][] = [
    ["an unknown phase", { ...BRIEFING, detected_phase: "rocketship" }, refused('briefing named an unknown phase, "rocketship"')],
    ["a phase in capitals", { ...BRIEFING, detected_phase: "MVP" }, refused('briefing named an unknown phase, "MVP"')],
    ["an unknown confidence", { ...BRIEFING, detected_phase_confidence: "certain" }, refused('briefing named an unknown confidence level, "certain"')],
    ["no phase", without(BRIEFING, "detected_phase"), refused("briefing had no phase")],
    ["no list of what remains", without(BRIEFING, "whats_remaining"), refused("briefing had no list of what remains")],
    ["no lists at all", without(BRIEFING, "what_youve_built", "whats_remaining"), refused("briefing had no list of what was built")],
    ["a list given as a text", { ...BRIEFING, whats_remaining: "Error handling" }, refused("briefing gave the list of what remains as a text instead of a list of texts")],
    ["a number among the texts", { ...BRIEFING, what_youve_built: ["Lexer", 3] }, refused("briefing gave the list of what was built with a number among its texts")],
    ["days as a text", { ...BRIEFING, estimated_completion_days: "12" }, refused("briefing gave the completion estimate in days as a text instead of a whole number of at least 0 or null")],
    ["days as a fraction", { ...BRIEFING, estimated_completion_days: 2.5 }, refused("briefing gave the completion estimate in days as a fraction instead of a whole number of at least 0 or null")],
    ["days past all plausibility", { ...BRIEFING, estimated_completion_days: 99999999 }, refused("briefing gave the completion estimate in days as 99999999, more than ten years")],
    ["days just past ten years", { ...BRIEFING, estimated_completion_days: 3651 }, refused("briefing gave the completion estimate in days as 3651, more than ten years")],
    ["a north star as a list", { ...BRIEFING, suggested_north_star: ["Parse"] }, refused("briefing gave the north star suggestion as a list instead of a text or null")],
    ["reasoning as an object", { ...BRIEFING, detected_phase_reasoning: { why: "code" } }, refused("briefing gave the phase reasoning as an object instead of a text")],
    ["a next move that is no object", { ...BRIEFING, next_moves: ["Ship"] }, refused("briefing gave next move 1 as a text instead of an object")],
    ["a next move with a numbered title", { ...BRIEFING, next_moves: [{ title: 1 }] }, refused("briefing gave the title of next move 1 as a number instead of a text")],
  ];

  it.each(BRIEFINGS)("a briefing with %s keeps the last good one", async (_name, reply, message) => {
    const project = await a_project();
    ai.api.reply_text(JSON.stringify(BRIEFING));
    const good = await generate_briefing(project, [], []);
    const before = await counts();
    ai.api.reply_text(JSON.stringify(reply));
    await expect(generate_briefing(project, [], [])).rejects.toHaveProperty("message", message);
    expect(await counts()).toEqual(before);
    expect((await get_latest_briefing(project.id))!.id).toBe(good.id);
  });

  it("a briefing may leave out its reasoning, days, north star and next moves", async () => {
    const project = await a_project();
    const reply = without(
      { ...BRIEFING, suggested_north_star: null },
      "detected_phase_reasoning",
      "estimated_completion_days",
      "estimated_completion_reasoning",
      "next_moves",
    );
    ai.api.reply_text(JSON.stringify(reply));
    const result = await generate_briefing(project, [], []);
    expect((await get_latest_briefing(project.id))!.payload).toEqual(reply);
    expect(result.payload).toMatchObject({ estimated_completion_days: null, suggested_north_star: null, next_moves: [] });
  });

  const WEEKLIES: [string, unknown, string][] = [
    ["no highlights", without(WEEKLY, "highlights"), refused("weekly brief had no list of highlights")],
    ["no sections", without(WEEKLY, "momentum", "stalling", "focus_this_week", "consider_pausing"), refused('weekly brief had no "Momentum" section')],
    ["a section missing", without(WEEKLY, "stalling"), refused('weekly brief had no "Stalling" section')],
    ["a section as a list", { ...WEEKLY, momentum: ["Atlas"] }, refused('weekly brief gave the "Momentum" section as a list instead of an object')],
    ["a section without names", { ...WEEKLY, focus_this_week: { note: "Atlas" } }, refused('weekly brief had no project names of the "Focus this week" section')],
    ["names as a text", { ...WEEKLY, consider_pausing: { project_names: "Atlas", note: "" } }, refused('weekly brief gave the project names of the "Consider pausing" section as a text instead of a list of texts')],
    ["a note as a number", { ...WEEKLY, momentum: { project_names: [], note: 3 } }, refused('weekly brief gave the note of the "Momentum" section as a number instead of a text')],
    ["a pattern as null", { ...WEEKLY, cross_project_pattern: null }, refused("weekly brief gave the cross-project pattern as null instead of a text")],
    ["only a markdown text", { markdown: "## Atlas\nMoves." }, refused("weekly brief had no list of highlights")],
  ];

  it.each(WEEKLIES)("a weekly brief with %s keeps the last good one", async (_name, reply, message) => {
    const project = await a_project();
    ai.api.reply_text(JSON.stringify(WEEKLY));
    const good = await generate_weekly_brief();
    const before = await counts();
    ai.api.reply_text(JSON.stringify(reply));
    await expect(generate_weekly_brief()).rejects.toHaveProperty("message", message);
    expect(await counts()).toEqual(before);
    expect((await get_latest_weekly_brief())!.id).toBe(good.id);
    expect(await activity_texts(project)).toEqual(["Included in weekly brief covering 1 project"]);
  });

  const PLANS: [string, unknown, string][] = [
    ["no steps", without(PLAN, "steps"), refused("session plan had no list of steps")],
    ["steps as a text", { ...PLAN, steps: "A, then B" }, refused("session plan gave the list of steps as a text instead of a list")],
    ["a step without a title", { ...PLAN, steps: [{ title: "A" }, { description: "B" }] }, refused("session plan had no title of step 2")],
    ["no prompt", without(PLAN, "claude_code_prompt"), refused("session plan had no Claude Code prompt")],
    ["negative minutes", { ...PLAN, total_estimated_minutes: -30 }, refused("session plan gave the total estimate in minutes as a negative number instead of a number of at least 0 or null")],
    ["risks as a text", { ...PLAN, risks: "none" }, refused("session plan gave the list of risks as a text instead of a list of texts")],
    ["a session longer than a day", { ...PLAN, total_estimated_minutes: 1441 }, refused("session plan gave the total estimate in minutes as 1441, more than a day")],
  ];

  it.each(PLANS)("a session plan with %s logs nothing", async (_name, reply, message) => {
    const project = await a_project();
    ai.api.reply_text(JSON.stringify(reply));
    await expect(plan_session(project, "Add checkout", null, [], [])).rejects.toHaveProperty("message", message);
    expect(await counts()).toMatchObject({ activity_log: 0, tasks: 0 });
  });

  const ESTIMATE = { estimated_bucket: "half_day", estimated_minutes: 200, confidence: "low", reasoning: "Unclear." };
  const ESTIMATES: [string, unknown, string][] = [
    ["a bucket of a fortnight", { ...ESTIMATE, estimated_bucket: "fortnight" }, refused('estimate named an unknown bucket, "fortnight"')],
    ["a bucket written as its label", { ...ESTIMATE, estimated_bucket: "1-day" }, refused('estimate named an unknown bucket, "1-day"')],
    ["no bucket", without(ESTIMATE, "estimated_bucket"), refused("estimate had no bucket")],
    ["an unknown confidence", { ...ESTIMATE, confidence: "sure" }, refused('estimate named an unknown confidence level, "sure"')],
    ["minutes as a text", { ...ESTIMATE, estimated_minutes: "200" }, refused("estimate gave the minutes as a text instead of a number of at least 0 or null")],
    ["minutes of more than a year", { ...ESTIMATE, estimated_minutes: 9999999 }, refused("estimate gave the minutes as 9999999, more than a year")],
  ];

  it.each(ESTIMATES)("an estimate with %s logs nothing and leaves the task alone", async (_name, reply, message) => {
    const project = await a_project();
    const task = await a_task(project);
    ai.api.reply_text(JSON.stringify(reply));
    await expect(estimate_task(project, task)).rejects.toHaveProperty("message", message);
    expect(await activity_texts(project)).toEqual([]);
    expect((await list_tasks(project.id))[0]).toMatchObject({ estimated_bucket: null, estimated_minutes: null });
  });

  it("a break-down without its list of subtasks logs nothing", async () => {
    const project = await a_project();
    ai.api.reply_text(JSON.stringify({ steps: [{ title: "Tokens" }] }));
    await expect(suggest_subtasks(project, await a_task(project))).rejects.toHaveProperty("message", refused("break-down had no list of subtasks"));
    expect(await activity_texts(project)).toEqual([]);
  });
});

describe("applying an estimate", () => {
  it("logs only what was stored, and nothing when the database refuses the write", async () => {
    const project = await a_project();
    const task = await a_task(project);
    ai.api.reply_text('{"estimated_bucket":"half_day","estimated_minutes":200,"confidence":"low","reasoning":"Unclear."}');
    const estimate = await estimate_task(project, task);
    // Asking logs nothing: the user may still cancel.
    expect(await activity_texts(project)).toEqual([]);

    await invoke("plugin:sql|execute", {
      db: DATABASE_URL,
      query: "CREATE TRIGGER refuse_estimates BEFORE UPDATE OF estimated_bucket ON tasks BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
      values: [],
    });
    try {
      await expect(apply_estimate(project.id, task, estimate)).rejects.toBe("database or disk is full");
    } finally {
      await invoke("plugin:sql|execute", { db: DATABASE_URL, query: "DROP TRIGGER refuse_estimates", values: [] });
    }
    expect(await activity_texts(project)).toEqual([]);

    await apply_estimate(project.id, task, { ...estimate, estimated_bucket: "multi_day" });
    expect((await list_tasks(project.id))[0]).toMatchObject({ estimated_bucket: "multi_day", estimated_minutes: 200 });
    expect(await activity_texts(project)).toEqual(['Estimated "Write the lexer" as multi_day (low confidence)']);
  });
});

describe("briefing side effects", () => {
  it("fills an empty live address from package.json once, and leaves a set one alone", async () => {
    const empty = await a_project();
    ai.api.reply_text(JSON.stringify(BRIEFING));
    await generate_briefing(empty, [], []);
    expect((await get_project(empty.id))!.live_url).toBe("https://atlas.example.com/");
    expect(await activity_texts(empty)).toEqual([
      "Auto-detected live URL from package.json: https://atlas.example.com/",
      "Generated project briefing — phase: prototype (medium), 1 next move",
    ]);

    const set = await a_project({ name: "Kept", live_url: "https://kept.example.com" });
    ai.api.reply_text(JSON.stringify(BRIEFING));
    await generate_briefing(set, [], []);
    expect((await get_project(set.id))!.live_url).toBe("https://kept.example.com");
    expect(await activity_texts(set)).toEqual(["Generated project briefing — phase: prototype (medium), 1 next move"]);
  });

  it("stores no scan commit for a folder without history", async () => {
    const project = await a_project({ path: plain });
    ai.api.reply_text(JSON.stringify(without(BRIEFING, "next_moves")));
    await generate_briefing(project, [], []);
    const stored = await get_latest_briefing(project.id);
    expect(stored!.scan_commit_hash).toBeNull();
    expect(await activity_texts(project)).toEqual(["Generated project briefing — phase: prototype (medium), 0 next moves"]);
  });
});

describe("weekly brief", () => {
  it("fails before any consent with no projects", async () => {
    await expect(generate_weekly_brief()).rejects.toThrow(NO_PROJECTS_MESSAGE);
    expect(ai.consents).toEqual([]);
    expect(ai.api.requests).toEqual([]);
  });

  it("describes each project, a missing folder as unknown, and logs every project", async () => {
    const atlas = await a_project();
    await insert_activity(atlas.id, "manual", "Called the client");
    const gone = await a_project({ name: "Gone", path: join(plain, "missing") });
    ai.api.reply_text(JSON.stringify(WEEKLY));
    const result = await generate_weekly_brief();

    const content = ai.api.requests[0].json!.messages[0].content;
    const blocks = content.split("\n\n");
    expect(blocks.slice(0, 2)).toEqual(["# Portfolio of 2 projects", ""]);
    const [gone_block, atlas_block] = blocks.slice(2);
    expect(gone_block.split("\n")).toEqual([
      "### Gone",
      "Type: code · Phase: prototype",
      "One-liner: A parser",
      expect.stringMatching(/^Local activity UNKNOWN: .+\. Do not infer inactivity\.$/),
      "Tasks: 0 open · 0 done",
      "Timer records: no time logged in the last 14 days. This does NOT mean no work was done.",
    ]);
    const lines = atlas_block.split("\n");
    expect(lines.slice(0, 3)).toEqual(["### Atlas", "Type: code · Phase: prototype", "One-liner: A parser"]);
    const observed = /^Local observations checked (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z): (\{.*\})$/.exec(lines[3])!;
    const snapshot = JSON.parse(observed[2]) as { checked_at_ms: number; git: { is_repo: boolean } };
    expect(new Date(snapshot.checked_at_ms).toISOString()).toBe(observed[1]);
    expect(snapshot.git.is_repo).toBe(true);
    expect(lines.slice(-2)).toEqual(["Recent user notes:", expect.stringMatching(/^ {2}- \d{4}-\d\d-\d\d: Called the client$/)]);

    const stored = await get_latest_weekly_brief();
    expect(stored).toMatchObject({ id: result.id, project_count: 2, model: "claude-opus-4-7", payload: WEEKLY });
    for (const project of [atlas, gone]) {
      expect(await activity_texts(project)).toContain("Included in weekly brief covering 2 projects");
    }
  });
});

describe("suggestions the user imports", () => {
  const rows = async (project: ProjectRecord) =>
    (await list_tasks(project.id)).map((task) => ({
      title: task.title,
      parent: task.parent_task_id,
      priority: task.priority,
      bucket: task.estimated_bucket,
      description: task.description,
      ai: task.ai_generated,
    }));

  it("a three-step plan becomes its intent, high, with three medium subtasks in step order", async () => {
    const project = await a_project();
    await import_session_plan(project.id, "Add checkout", [
      { title: "Read the pricing page", description: "Find the button.", estimated_bucket: "under_1hr" },
      { title: "Wire the form", description: "  ", estimated_bucket: "" },
      { title: "Test a purchase", description: "", estimated_bucket: "half_day" },
    ]);
    const [parent, ...steps] = await rows(project);
    expect(parent).toEqual({ title: "Add checkout", parent: null, priority: "high", bucket: null, description: null, ai: 1 });
    const parent_id = (await list_tasks(project.id))[0].id;
    expect(steps).toEqual([
      { title: "Read the pricing page", parent: parent_id, priority: "medium", bucket: "under_1hr", description: "Find the button.", ai: 1 },
      { title: "Wire the form", parent: parent_id, priority: "medium", bucket: null, description: null, ai: 1 },
      { title: "Test a purchase", parent: parent_id, priority: "medium", bucket: "half_day", description: null, ai: 1 },
    ]);
  });

  it("a break-down reply with values the schema cannot hold imports every row, with the defaults", async () => {
    const project = await a_project();
    const task = await a_task(project);
    await import_subtasks(project.id, task.id, [{ title: "Already there", description: null, priority: "low", estimated_bucket: null }]);
    ai.api.reply_text(
      JSON.stringify({
        subtasks: [
          { title: "First", priority: "low", estimated_bucket: "multi_day" },
          { title: "Second", description: "Odd", priority: "urgent", estimated_bucket: "weird_bucket" },
          { title: "Third", priority: " High ", estimated_bucket: "HALF_DAY" },
          { title: "Fourth" },
        ],
      }),
    );
    const payload = await suggest_subtasks(project, task, null);
    const rows_shown = payload.subtasks.map(to_subtask_row);
    expect(rows_shown.map((row) => row.note)).toEqual([
      "",
      'Claude suggested priority "urgent", set to medium and estimate "weird_bucket", set to no estimate.',
      "",
      "",
    ]);
    await import_subtasks(project.id, task.id, rows_to_import(rows_shown).map(to_subtask_draft));
    const stored = await list_tasks(project.id);
    expect(stored.filter((row) => row.parent_task_id === task.id).map((row) => [row.title, row.priority, row.estimated_bucket, row.display_order])).toEqual([
      ["Already there", "low", null, 0],
      ["First", "low", "multi_day", 1],
      ["Second", "medium", null, 2],
      ["Third", "high", "half_day", 3],
      ["Fourth", "medium", null, 4],
    ]);
  });

  it("an import is all or nothing: a row the database refuses takes the others back with it", async () => {
    const project = await a_project();
    const task = await a_task(project);
    await expect(
      insert_tasks([
        { project_id: project.id, parent_task_id: task.id, title: "First" },
        { project_id: project.id, parent_index: 0, title: "Under the first" },
        { project_id: project.id, parent_task_id: task.id + 1000, title: "Under a task that is gone" },
      ]),
    ).rejects.toBe("FOREIGN KEY constraint failed");
    expect((await rows(project)).map((row) => row.title)).toEqual(["Write the lexer"]);
    // A parent of the batch must come before its child.
    await expect(insert_tasks([{ project_id: project.id, parent_index: 0, title: "Self" }])).rejects.toBe(
      "Task 1 of the import names a parent that does not come before it.",
    );
  });

  it("starter tasks and plan steps with values the schema cannot hold are stored with the defaults", async () => {
    const project = await a_project();
    await import_starter_tasks(project.id, [
      { title: "Set up CI", description: "", estimated_bucket: "a week", priority: "urgent", rationale: "" },
      { title: "Write docs", description: "README", estimated_bucket: "full_day", priority: "LOW", rationale: "" },
    ]);
    await import_session_plan(project.id, "Ship it", [{ title: "Tag", description: "", estimated_bucket: "soon" }]);
    const by_id = (await list_tasks(project.id)).sort((a, b) => a.id - b.id);
    expect(by_id.map((row) => [row.title, row.priority, row.estimated_bucket, row.parent_task_id === null])).toEqual([
      ["Set up CI", "medium", null, true],
      ["Write docs", "low", "full_day", true],
      ["Ship it", "high", null, true],
      ["Tag", "medium", null, false],
    ]);
  });

  it("an accepted estimate stores its bucket and whole minutes, or no minutes at all", async () => {
    const project = await a_project();
    const task = await a_task(project);
    const estimate = { estimated_bucket: "multi_week", confidence: "low", reasoning: "" };
    for (const [minutes, stored] of [
      [1499.6, 1500],
      [Number.NaN, null],
    ] as const) {
      await update_task(task.id, estimate_patch({ ...estimate, estimated_minutes: minutes }));
      const row = (await list_tasks(project.id))[0];
      expect([row.estimated_bucket, row.estimated_minutes]).toEqual(["multi_week", stored]);
    }
  });
});

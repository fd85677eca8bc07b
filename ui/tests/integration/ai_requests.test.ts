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
import { estimate_patch, import_session_plan, import_starter_tasks, import_subtasks } from "../../ai/task_imports";
import { rows_to_import, to_subtask_draft, to_subtask_row } from "../../ai/break_down_dialog";
import { insert_activity, list_activity } from "../../data/activity";
import { get_latest_briefing, get_latest_weekly_brief } from "../../data/briefings";
import type { ProjectRecord } from "../../data/records";
import { git, make_project_folder } from "../support/git_repo";
import { clear_tables, count_rows, start_ai_core, TEST_KEY, type AiCore } from "./ai_core";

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

const BRIEFING = {
  detected_phase: "prototype",
  detected_phase_confidence: "medium",
  detected_phase_reasoning: "A lexer and a parser exist.",
  what_youve_built: ["Lexer"],
  whats_remaining: ["Error handling"],
  suggested_north_star: null,
  estimated_completion_days: 12,
  estimated_completion_reasoning: "Pace is steady.",
  next_moves: [{ title: "Handle errors", description: "Add it.", rationale: "TODO" }],
};
const PLAN = { goal: "Checkout", steps: [{ title: "A" }, { title: "B" }], claude_code_prompt: "Do it." };
const WEEKLY = { highlights: ["Atlas moves"], momentum: { project_names: ["Atlas"], note: "Commits." } };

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
    activity: "Generated project briefing — phase: prototype (medium), 1 next moves",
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
    activity: "Included in weekly brief covering 1 projects",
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
      await estimate_task(project, await a_task(project));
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
    activity: "Onboarded project from code scan — 1 candidate tasks, 2 questions",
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
    activity: "Generated .projectbase.md from code scan + 1 answers",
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

describe("briefing side effects", () => {
  it("fills an empty live address from package.json once, and leaves a set one alone", async () => {
    const empty = await a_project();
    ai.api.reply_text(JSON.stringify(BRIEFING));
    await generate_briefing(empty, [], []);
    expect((await get_project(empty.id))!.live_url).toBe("https://atlas.example.com/");
    expect(await activity_texts(empty)).toEqual([
      "Auto-detected live URL from package.json: https://atlas.example.com/",
      "Generated project briefing — phase: prototype (medium), 1 next moves",
    ]);

    const set = await a_project({ name: "Kept", live_url: "https://kept.example.com" });
    ai.api.reply_text(JSON.stringify(BRIEFING));
    await generate_briefing(set, [], []);
    expect((await get_project(set.id))!.live_url).toBe("https://kept.example.com");
    expect(await activity_texts(set)).toEqual(["Generated project briefing — phase: prototype (medium), 1 next moves"]);
  });

  it("stores no scan commit for a folder without history", async () => {
    const project = await a_project({ path: plain });
    ai.api.reply_text(JSON.stringify({ ...BRIEFING, next_moves: "none" }));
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

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { open_session, type Session } from "./browser";
import { message_body, start_messages_api_stand_in, type MessagesApiStandIn } from "../support/messages_api_stand_in";
import { git, make_project_folder } from "../support/git_repo";
import { COMMON_SYSTEM_PREAMBLE } from "../../ai/gateway";
import { BRIEFING_PROMPT } from "../../ai/prompts";

// The whole path of an AI request in Chromium against the real program: the briefing card
// asks, the consent dialog shows what would leave while nothing has left, the user sends,
// the reply is stored and shown, and survives a reload; a cancelled request sends nothing.

const KEY = "sk-ant-e2e-briefing";
const PRIVACY_AI_ON = '{"assistant_history":false,"ai_requests":true,"welcome_seen":true}';

const BRIEFING = {
  detected_phase: "mvp",
  detected_phase_confidence: "high",
  detected_phase_reasoning: "The lexer and parser work end to end on the sample files.",
  what_youve_built: ["Lexer for the whole grammar", "Parser with error recovery"],
  whats_remaining: ["Write tests for the error paths"],
  suggested_north_star: null,
  estimated_completion_days: 12,
  estimated_completion_reasoning: "Steady pace over the last two weeks.",
  next_moves: [{ title: "Test errors", description: "Cover the error paths.", rationale: "Least covered." }],
};

let s: Session;
let api: MessagesApiStandIn;
let repo: string;
let project_id: number;

beforeAll(async () => {
  api = await start_messages_api_stand_in();
  repo = make_project_folder(
    {
      "README.md": "# Atlas\nA parser.",
      "package.json": '{ "name": "atlas", "homepage": "https://atlas.example.com" }\n',
      "src/lexer.ts": "// TODO: unicode\nexport {};\n",
    },
    ["Start the lexer", "Add the parser"],
  );
  const env: Record<string, string> = { TOLVANE_API_BASE_OVERRIDE: api.base };
  s = await open_session({
    env,
    prepare: (configDir) => {
      mkdirSync(configDir, { recursive: true });
      writeFileSync(join(configDir, "privacy.json"), PRIVACY_AI_ON);
    },
  });
  await s.call("set_api_key", { key: KEY });
  await s.call("plugin:sql|load", { db: "sqlite:tolvane.db" });
  const inserted = await s.call<{ last_insert_id: number }>("plugin:sql|execute", {
    db: "sqlite:tolvane.db",
    query: "INSERT INTO projects (name, type, path, phase, one_liner) VALUES ($1, 'code', $2, 'prototype', $3)",
    values: ["Atlas", repo, "A parser"],
  });
  project_id = inserted.last_insert_id;
});
afterAll(async () => {
  // The session's keyring outlives this program: leave it without a key.
  await s?.call("delete_api_key").catch(() => undefined);
  await s?.close();
  await api?.close();
  if (repo) rmSync(repo, { recursive: true, force: true });
});

// The briefing sits in the Project details tab, under "Deeper analysis & session planning".
async function open_briefing() {
  await s.open(`/projects/${project_id}`);
  await s.page.getByRole("tab", { name: "Project details" }).click();
  await s.page.getByText("Deeper analysis & session planning").click();
}

const card = () => s.page.getByRole("region", { name: "AI briefing" });
const consent = () => s.page.getByRole("dialog", { name: "Send this context to Claude?" });

describe("a project briefing through the consent dialog", () => {
  it("sends only after the click, stores the reply and shows it again after a reload", async () => {
    await open_briefing();
    await card().getByRole("button", { name: "Generate briefing" }).click();

    await consent().waitFor();
    expect(api.requests).toEqual([]);
    expect(await consent().getByText(/^Model: /).textContent()).toMatch(
      /^Model: claude-opus-4-7 · Output limit: 3,072 tokens · [\d,]+ characters of context$/,
    );
    await consent().getByText("View the full outgoing context").click();
    const outgoing = await consent().locator("pre").textContent();
    expect(outgoing!.startsWith(`${COMMON_SYSTEM_PREAMBLE}\n\n${BRIEFING_PROMPT}\n\nuser:\nProject metadata:\nProject name: Atlas\n`)).toBe(true);
    expect(api.requests).toEqual([]);

    api.reply_text(JSON.stringify(BRIEFING));
    await consent().getByRole("button", { name: "Send to Anthropic" }).click();
    await card().getByText("Lexer for the whole grammar").waitFor();
    expect(await card().getByText("mvp", { exact: true }).count()).toBe(1);
    expect(await card().getByRole("button", { name: "Set phase to mvp" }).count()).toBe(1);
    expect(api.requests).toHaveLength(1);
    expect(api.requests[0].headers["x-api-key"]).toBe(KEY);
    expect(api.requests[0].json!.system).toBe(`${COMMON_SYSTEM_PREAMBLE}\n\n${BRIEFING_PROMPT}`);
    expect(api.requests[0].json!.messages[0].content).toBe(outgoing!.split("\n\nuser:\n")[1]);

    // The page behind shows what the new briefing changed, without a reload: the journey marks
    // the detected phase, the log lists the briefing, and the header the live address it found.
    const journey = s.page.getByRole("region", { name: "Project phase" });
    await journey.getByTitle("MVP", { exact: true }).getByTitle("Detected by AI from your code").waitFor({ timeout: 10_000 });
    await s.page.getByTitle(/^Open https:\/\/atlas\.example\.com\/? in browser$/).waitFor({ timeout: 10_000 });
    const log = s.page.getByRole("region", { name: "Activity log" });
    await log.getByRole("button").click();
    await log.getByText("Generated project briefing — phase: mvp (high), 1 next move").waitFor({ timeout: 10_000 });

    await s.page.reload();
    await s.page.getByRole("tab", { name: "Project details" }).click();
    await s.page.getByText("Deeper analysis & session planning").click();
    await card().getByText("Parser with error recovery").waitFor();
    expect(await card().getByText("just now").count()).toBe(1);
    expect(await card().getByText("~12 days").count()).toBe(1);
    const stored = await s.call<{ scan_commit_hash: string }[]>("plugin:sql|select", {
      db: "sqlite:tolvane.db",
      query: "SELECT scan_commit_hash FROM briefings WHERE project_id = $1",
      values: [project_id],
    });
    expect(stored).toEqual([{ scan_commit_hash: git(repo, "rev-parse", "HEAD").trim() }]);
    expect(s.problems).toEqual([]);
  });

  it("sends nothing when the request is cancelled", async () => {
    await open_briefing();
    const sent = api.requests.length;
    await card().getByRole("button", { name: "Update AI briefing" }).click();
    await consent().waitFor();
    await consent().getByRole("button", { name: "Cancel" }).click();
    const message = card().getByText("Request cancelled. Nothing was sent to Anthropic.");
    await message.waitFor();
    expect(await consent().count()).toBe(0);
    // The message sits right under the button that caused it, which has the focus back.
    const update = card().getByRole("button", { name: "Update AI briefing" });
    const [button_box, message_box] = [(await update.boundingBox())!, (await message.boundingBox())!];
    expect(message_box.y - (button_box.y + button_box.height)).toBeLessThan(40);
    expect(message_box.y).toBeGreaterThanOrEqual(button_box.y);
    expect(await update.evaluate((element) => element === document.activeElement)).toBe(true);
    expect(api.requests.length).toBe(sent);
    // The stored briefing stays shown.
    expect(await card().getByText("Lexer for the whole grammar").count()).toBe(1);
  });

  it("stops waiting when Cancel is pressed before Claude answers, and drops the late reply", async () => {
    await open_briefing();
    const count = async (table: string) =>
      (await s.call<{ n: number }[]>("plugin:sql|select", { db: "sqlite:tolvane.db", query: `SELECT COUNT(*) AS n FROM ${table}`, values: [] }))[0].n;
    const before = { briefings: await count("briefings"), activity_log: await count("activity_log") };
    const sent = api.requests.length;
    let answer!: () => void;
    api.reply({
      status: 200,
      body: message_body(JSON.stringify({ ...BRIEFING, what_youve_built: ["A reply that came too late"] })),
      until: new Promise<void>((resolve) => (answer = resolve)),
    });
    await card().getByRole("button", { name: "Update AI briefing" }).click();
    await consent().getByRole("button", { name: "Send to Anthropic" }).click();
    await expect.poll(() => api.requests.length, { timeout: 20_000 }).toBe(sent + 1);
    await card().getByRole("button", { name: "Updating AI briefing…" }).waitFor();

    await card().getByRole("button", { name: "Cancel" }).click();
    await card().getByText("Briefing cancelled; nothing was saved.").waitFor();
    expect(await card().getByRole("button", { name: "Cancel" }).count()).toBe(0);
    const update = card().getByRole("button", { name: "Update AI briefing" });
    await expect.poll(() => update.evaluate((element) => element === document.activeElement), { timeout: 20_000 }).toBe(true);

    // The answer still arrives and is dropped; the next one asked for is the one kept.
    answer();
    api.reply_text(JSON.stringify({ ...BRIEFING, what_youve_built: ["The reply asked for again"] }));
    await update.click();
    await consent().getByRole("button", { name: "Send to Anthropic" }).click();
    await card().getByText("The reply asked for again").waitFor();
    expect(await card().getByText("A reply that came too late").count()).toBe(0);
    expect(await card().getByText("Briefing cancelled; nothing was saved.").count()).toBe(0);
    expect({ briefings: await count("briefings"), activity_log: await count("activity_log") }).toEqual({
      briefings: before.briefings + 1,
      activity_log: before.activity_log + 1,
    });
    expect(s.problems).toEqual([]);
  });
});

describe("breaking a task down with a reply the task list cannot hold as it stands", () => {
  it("imports every row with the defaults at once, and the card shows them", async () => {
    await s.call("plugin:sql|execute", {
      db: "sqlite:tolvane.db",
      query: "INSERT INTO tasks (project_id, title, priority) VALUES ($1, 'Write the lexer', 'high')",
      values: [project_id],
    });
    await s.open(`/projects/${project_id}`);
    await s.page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
    const task = s.page.locator("li[data-task-id]", { hasText: "Write the lexer" }).first();
    await task.getByRole("button", { name: "Expand" }).click();
    await task.getByRole("button", { name: "Break down with AI" }).click();
    await consent().waitFor();
    api.reply_text(
      JSON.stringify({
        subtasks: [
          { title: "Tokens", priority: "high", estimated_bucket: "half_day" },
          { title: "Unicode", priority: "urgent", estimated_bucket: "weird_bucket" },
          { title: "Errors", priority: "low" },
          { title: "Tests" },
        ],
      }),
    );
    await consent().getByRole("button", { name: "Send to Anthropic" }).click();
    const dialog = s.page.getByRole("dialog", { name: "Break down with AI" });
    await dialog.getByText('Claude suggested priority "urgent", set to medium and estimate "weird_bucket", set to no estimate.').waitFor();
    await dialog.getByRole("button", { name: "Import 4 subtasks" }).click();
    await dialog.waitFor({ state: "detached" });

    await task.getByText("Subtasks (4)").waitFor();
    expect(await task.getByRole("button", { name: "Break down with AI" }).count()).toBe(0);
    const rows = await s.call<{ title: string; priority: string; estimated_bucket: string | null }[]>("plugin:sql|select", {
      db: "sqlite:tolvane.db",
      query: "SELECT title, priority, estimated_bucket FROM tasks WHERE parent_task_id IS NOT NULL ORDER BY display_order",
      values: [],
    });
    expect(rows).toEqual([
      { title: "Tokens", priority: "high", estimated_bucket: "half_day" },
      { title: "Unicode", priority: "medium", estimated_bucket: null },
      { title: "Errors", priority: "low", estimated_bucket: null },
      { title: "Tests", priority: "medium", estimated_bucket: null },
    ]);
  });
});

describe("estimating a task", () => {
  const sql = (query: string, values: unknown[] = []) =>
    s.call<{ content?: string; estimated_bucket?: string | null }[]>("plugin:sql|select", { db: "sqlite:tolvane.db", query, values });
  const execute = (query: string) => s.call("plugin:sql|execute", { db: "sqlite:tolvane.db", query, values: [] });
  const estimate_entries = () =>
    sql("SELECT content FROM activity_log WHERE project_id = $1 AND content LIKE 'Estimated %'", [project_id]);
  const dialog = () => s.page.getByRole("dialog", { name: "Estimate time" });

  it("refuses a bucket outside the five, keeps the dialog open on a refused write, and logs only what was stored", async () => {
    await s.call("plugin:sql|execute", {
      db: "sqlite:tolvane.db",
      query: "INSERT INTO tasks (project_id, title) VALUES ($1, 'Tag the release')",
      values: [project_id],
    });
    await s.open(`/projects/${project_id}`);
    await s.page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
    const task = s.page.locator("li[data-task-id]", { hasText: "Tag the release" }).first();
    await task.getByRole("button", { name: "Expand" }).click();

    api.reply_text('{"estimated_bucket":"fortnight","estimated_minutes":4000,"confidence":"low","reasoning":"Big."}');
    await task.getByRole("button", { name: "Estimate time" }).click();
    await consent().getByRole("button", { name: "Send to Anthropic" }).click();
    await dialog().getByText(`Claude's estimate named an unknown bucket, "fortnight"; nothing was saved.`).waitFor();
    expect(await dialog().getByRole("button", { name: "Apply estimate" }).isDisabled()).toBe(true);
    expect(await estimate_entries()).toEqual([]);

    // A write the database refuses keeps the dialog open with its sentence, and logs nothing.
    api.reply_text('{"estimated_bucket":"half_day","estimated_minutes":200,"confidence":"medium","reasoning":"Small."}');
    await dialog().getByRole("button", { name: "Try again" }).click();
    await consent().getByRole("button", { name: "Send to Anthropic" }).click();
    await dialog().getByText("½ day · ~200 min").waitFor();
    await execute("CREATE TRIGGER refuse_estimates BEFORE UPDATE OF estimated_bucket ON tasks BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    try {
      await dialog().getByRole("button", { name: "Apply estimate" }).click();
      await dialog().getByRole("alert").getByText("database or disk is full").waitFor();
    } finally {
      await execute("DROP TRIGGER refuse_estimates");
    }
    expect(await dialog().count()).toBe(1);
    expect(await estimate_entries()).toEqual([]);
    expect(await sql("SELECT estimated_bucket FROM tasks WHERE title = 'Tag the release'")).toEqual([{ estimated_bucket: null }]);

    await dialog().getByRole("button", { name: "Apply estimate" }).click();
    await dialog().waitFor({ state: "detached" });
    expect(await sql("SELECT estimated_bucket FROM tasks WHERE title = 'Tag the release'")).toEqual([{ estimated_bucket: "half_day" }]);
    expect(await estimate_entries()).toEqual([{ content: 'Estimated "Tag the release" as half_day (medium confidence)' }]);
    expect(s.problems.filter((p) => !p.includes("Failed to load resource"))).toEqual([]);
  });
});

describe("onboarding a project with AI", () => {
  it("shows the fields it wrote on the page behind it before Done", async () => {
    const folder = make_project_folder({ "README.md": "# Beacon\nFinds the way.", "src/main.ts": "export {};\n" }, ["Start"]);
    try {
      const { last_insert_id: id } = await s.call<{ last_insert_id: number }>("plugin:sql|execute", {
        db: "sqlite:tolvane.db",
        query: "INSERT INTO projects (name, type, path, phase) VALUES ('Beacon', 'code', $1, 'ideation')",
        values: [folder],
      });
      await s.open(`/projects/${id}`);
      await s.page.getByRole("tab", { name: "Project details" }).click();
      await s.page.getByText("Deeper analysis & session planning").click();
      await s.page.getByRole("button", { name: "Start onboarding" }).click();

      api.reply_text(JSON.stringify({ summary: "A beacon.", questions: [], candidate_tasks: [{ title: "Write the README" }] }));
      await consent().getByRole("button", { name: "Send to Anthropic" }).click();
      api.reply_text("# Beacon\n\n## One-liner\nFinds the way home\n\n## Phase\nMVP\n\n## Current Focus\nThe first release");
      await consent().getByRole("button", { name: "Send to Anthropic" }).click();
      await s.page.getByRole("button", { name: "Save .projectbase.md" }).click();
      await s.page.getByRole("button", { name: "Import 1 task" }).waitFor();

      // Before Done: the header's one-liner, the phase, the journey and the log show what was stored.
      await s.page.getByRole("button", { name: "Change phase (current: mvp)" }).waitFor({ timeout: 10_000 });
      expect(await s.page.locator("main header").getByText("Finds the way home", { exact: true }).count()).toBe(1);
      const journey = s.page.getByRole("region", { name: "Project phase" });
      expect(await journey.locator('[aria-current="step"]').getByTitle("MVP", { exact: true }).count()).toBe(1);
      expect(await s.page.getByRole("button", { name: "Start onboarding" }).count()).toBe(0);
      const log = s.page.getByRole("region", { name: "Activity log" });
      await log.getByRole("button").click();
      await log.getByText("Generated .projectbase.md from code scan + 0 answers").waitFor({ timeout: 10_000 });

      await s.page.getByRole("button", { name: "Import 1 task" }).click();
      await s.page.getByRole("tab", { name: "Tasks (1)" }).waitFor({ timeout: 10_000 });
      await s.page.getByRole("button", { name: "Done" }).click();
      expect(await s.page.getByRole("button", { name: "Change phase (current: mvp)" }).count()).toBe(1);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

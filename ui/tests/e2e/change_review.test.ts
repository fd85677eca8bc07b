import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { rmSync } from "node:fs";
import { open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";
import { message_body, start_messages_api_stand_in, type MessagesApiStandIn } from "../support/messages_api_stand_in";
import { make_project_folder, write_files } from "../support/git_repo";

// A change review from the Overview, in Chromium against the real program and a real
// repository, with the Messages API as the loopback stand-in: what the consent dialog shows
// (the key line left out), the proposals in priority order without the one that repeats a
// task, approving one into a task, staleness after a task edit, and the two ways a request
// ends with nothing stored.

const DB = "sqlite:tolvane.db";
const KEY = "sk-ant-e2e-review";
const SECRET = "sk-live-0123456789abcdef";
// Keys on lines without a marker word: the context masks them and the dialog marks the masks.
const STRIPE = "sk_live_51HcXyZabcdefghijKLMNOP0123";
const HUB = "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";
let s: Session;
let api: MessagesApiStandIn;
let repo: string;
let project_id: number;

const execute = (query: string, values: unknown[] = []) =>
  s.call<{ last_insert_id: number }>("plugin:sql|execute", { db: DB, query, values });
const select = <T>(query: string, values: unknown[] = []) => s.call<T[]>("plugin:sql|select", { db: DB, query, values });

const suggestion = (title: string, priority: string, evidence: string[]) => ({
  title,
  description: `${title}, as the diff suggests.`,
  done_when: `${title} is merged.`,
  priority,
  rationale: "The uncommitted change points there.",
  confidence: "medium",
  evidence,
});

beforeAll(async () => {
  api = await start_messages_api_stand_in();
  repo = make_project_folder({ "README.md": "# Relay\n", "src/app.ts": "export const app = 1;\n" }, ["Start", "Add the app"]);
  write_files(repo, {
    "src/app.ts": `export const app = 2;\nconst API_KEY = "${SECRET}";\nexport const port = 8080;\n`,
    "src/billing.ts": `export const stripe = new Stripe("${STRIPE}");\nexport const hub = login("${HUB}");\n`,
    ".env": `API_KEY=${SECRET}\n`,
  });
  const env: Record<string, string> = { TOLVANE_API_BASE_OVERRIDE: api.base };
  s = await open_session({
    env,
    prepare: privacy_chosen({ ai_requests: true }),
  });
  await s.call("set_api_key", { key: KEY });
  await s.call("plugin:sql|load", { db: DB });
  project_id = (
    await execute("INSERT INTO projects (name, type, path, phase, current_focus) VALUES ('Relay', 'code', $1, 'mvp', 'Ship the port change')", [repo])
  ).last_insert_id;
  await execute("INSERT INTO tasks (project_id, title) VALUES ($1, 'Write the release notes')", [project_id]);
});
afterAll(async () => {
  await s?.call("delete_api_key").catch(() => undefined);
  await s?.close();
  await api?.close();
  if (repo) rmSync(repo, { recursive: true, force: true });
});

const section = () => s.page.getByRole("region", { name: "Next steps for approval" });
const consent = () => s.page.getByRole("dialog", { name: "Send this context to Claude?" });

async function open_overview() {
  await s.open(`/projects/${project_id}`);
  await s.page.getByText(/^Files checked \d+s ago$/).first().waitFor();
  await section().getByText("Start with a fresh review of your saved changes.", { exact: false }).or(section().getByText(/^AI interpretation/)).first().waitFor();
}

describe("a change review", () => {
  it("cancelling the consent dialog sends nothing and stores nothing", async () => {
    await open_overview();
    await section().getByRole("button", { name: "Review changes with Claude" }).click();
    await consent().waitFor();
    await consent().getByRole("button", { name: "Cancel" }).click();
    await section().getByText("Request cancelled. Nothing was sent to Anthropic.").waitFor();
    expect(api.requests).toEqual([]);
    expect(await select("SELECT id FROM project_reviews")).toEqual([]);
  });

  it("a reply cut off at the output limit stores nothing", async () => {
    await open_overview();
    api.reply_text('{"summary": "The port', { stop_reason: "max_tokens" });
    await section().getByRole("button", { name: "Review changes with Claude" }).click();
    await consent().getByRole("button", { name: "Send to Anthropic" }).click();
    await section().getByText("The review was cut off. Nothing was saved; try again.").waitFor();
    expect(api.requests).toHaveLength(1);
    expect(await select("SELECT id FROM project_reviews")).toEqual([]);
  });

  it("keeps a slow review running across leaving the Overview, sends it once, and Cancel saves nothing", async () => {
    await open_overview();
    const sent = api.requests.length;
    let answer!: () => void;
    api.reply({
      status: 200,
      body: message_body(JSON.stringify({ summary: "Too late.", uncertainties: [], suggestions: [] })),
      until: new Promise<void>((resolve) => (answer = resolve)),
    });
    await section().getByRole("button", { name: "Review changes with Claude" }).click();
    await consent().getByRole("button", { name: "Send to Anthropic" }).click();
    await expect.poll(() => api.requests.length, { timeout: 20_000 }).toBe(sent + 1);
    const running = section().getByRole("button", { name: "Reviewing recent changes…" });
    await running.waitFor();

    // Another tab, another page, and back: the same request is still the one running.
    const tab = (name: string | RegExp) => s.page.getByRole("tablist", { name: "Project sections" }).getByRole("tab", { name });
    await tab(/^Tasks \(\d+\)$/).click();
    await section().waitFor({ state: "detached" });
    await tab("Overview").click();
    await running.waitFor();
    await s.page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Projects" }).click();
    await section().waitFor({ state: "detached" });
    await s.page.goBack();
    await running.waitFor();
    expect(await running.isDisabled()).toBe(true);
    await running.click({ force: true });
    expect(await consent().count()).toBe(0);
    expect(api.requests.length).toBe(sent + 1);

    await section().getByRole("button", { name: "Cancel" }).click();
    await section().getByText("Review cancelled; nothing was saved.").waitFor();
    expect(await section().getByRole("button", { name: "Cancel" }).count()).toBe(0);
    const again = section().getByRole("button", { name: "Review changes with Claude" });
    // The button is enabled a moment after the sentence shows (a busy machine makes it a long
    // one): wait for that state instead of reading it once.
    await expect.poll(() => again.isEnabled(), { timeout: 20_000 }).toBe(true);

    // The answer still arrives and is dropped: a review asked for afterwards ends as its
    // own reply says, and nothing of the first was stored.
    answer();
    api.reply_text('{"summary": "The port', { stop_reason: "max_tokens" });
    await again.click();
    await consent().getByRole("button", { name: "Send to Anthropic" }).click();
    await section().getByText("The review was cut off. Nothing was saved; try again.").waitFor();
    expect(await select("SELECT id FROM project_reviews")).toEqual([]);
    expect(await section().getByText("Start with a fresh review of your saved changes.", { exact: false }).count()).toBe(1);
  });

  it("shows the context without the key, lists the proposals in priority order, approves one, and goes stale after a task edit", async () => {
    await open_overview();
    const sent = api.requests.length;
    await section().getByRole("button", { name: "Review changes with Claude" }).click();
    await consent().waitFor();
    await consent().getByText("View the full outgoing context").click();
    const outgoing = (await consent().locator("pre").textContent()) ?? "";
    expect(outgoing).toContain("export const port = 8080;");
    expect(outgoing).not.toContain(SECRET);
    expect(outgoing).not.toContain(STRIPE);
    expect(outgoing).not.toContain(HUB);
    expect(outgoing).toContain('export const stripe = new Stripe(\\"[credential redacted]\\");');
    const marks = await consent().locator("pre mark").allTextContents();
    expect(marks.filter((mark) => mark === "[credential redacted]").length).toBeGreaterThanOrEqual(2);
    expect(marks).toContain("[sensitive-looking line omitted]");
    expect(api.requests.length).toBe(sent);

    api.reply_text(
      JSON.stringify({
        summary: "The app moved to a configurable port.",
        uncertainties: ["Whether the port is documented."],
        suggestions: [
          suggestion("Document the new port", "low", ["file:src/app.ts"]),
          suggestion("write the RELEASE notes", "high", ["file:src/app.ts"]),
          suggestion("Move the key out of the source", "high", ["file:src/app.ts"]),
        ],
      }),
    );
    await consent().getByRole("button", { name: "Send to Anthropic" }).click();
    await section().getByText("Review ready. Nothing has been added to your tasks.").waitFor();
    const cards = section().locator("ol > li h3");
    expect(await cards.allTextContents()).toEqual(["Move the key out of the source", "Document the new port"]);

    await section().getByRole("button", { name: "Approve & add task" }).first().click();
    await section().getByText("Approved and added to your tasks. No code was changed.").waitFor();
    const [task] = await select<{ title: string; description: string; ai_generated: number }>(
      "SELECT title, description, ai_generated FROM tasks WHERE project_id = $1 AND title = 'Move the key out of the source'",
      [project_id],
    );
    expect(task.ai_generated).toBe(1);
    expect(task.description).toContain("file:src/app.ts");
    expect(await cards.allTextContents()).toEqual(["Document the new port"]);
    const approve = section().getByRole("button", { name: "Approve & add task" });
    expect(await approve.isEnabled()).toBe(true);

    // A task edited elsewhere makes the review stale.
    await execute("UPDATE tasks SET priority = 'low' WHERE project_id = $1 AND title = 'Write the release notes'", [project_id]);
    await s.page.reload();
    await section().getByText("Project files, goals, or tasks changed since this review. Review changes again before approving.").waitFor();
    expect(await section().getByRole("button", { name: "Approve & add task" }).isDisabled()).toBe(true);
    expect(s.problems.filter((p) => !p.includes("Failed to load resource"))).toEqual([]);
  });
});

import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { rmSync } from "node:fs";
import type { Locator } from "playwright-core";
import { after_next_frame, open_session, type Session } from "./browser";
import { start_messages_api_stand_in, type MessagesApiStandIn } from "../support/messages_api_stand_in";
import { make_project_folder, write_files } from "../support/git_repo";

// The screens with the keyboard only, in Chromium against the real program: where the
// focus lands after each action that takes away the control that had it, moving tasks and
// sub-tasks with the keys, reading the consent dialog's outgoing text, and typing a
// description of several lines.

const DB = "sqlite:tolvane.db";
const KEY = "sk-ant-e2e-keyboard";
let s: Session;
let api: MessagesApiStandIn;
let repo: string;
const folders: string[] = [];

const execute = (query: string, values: unknown[] = []) =>
  s.call<{ last_insert_id: number }>("plugin:sql|execute", { db: DB, query, values });
const select = <T>(query: string, values: unknown[] = []) => s.call<T[]>("plugin:sql|select", { db: DB, query, values });

beforeAll(async () => {
  api = await start_messages_api_stand_in();
  // An uncommitted change, so the review has a file to cite.
  repo = make_project_folder({ "README.md": "# Atlas\n", "src/app.ts": "export const app = 1;\n" }, ["Start"]);
  write_files(repo, { "src/app.ts": "export const app = 2;\n" });
  // No privacy file: the first start shows the welcome dialog.
  s = await open_session({ env: { TOLVANE_API_BASE_OVERRIDE: api.base } });
  await s.call("set_api_key", { key: KEY });
  await s.call("plugin:sql|load", { db: DB });
});
afterAll(async () => {
  await s?.call("delete_api_key").catch(() => undefined);
  await s?.close();
  await api?.close();
  for (const folder of [repo, ...folders]) if (folder) rmSync(folder, { recursive: true, force: true });
});

let names = 0;
async function add_project(fields: { phase?: string } = {}): Promise<{ id: number; name: string }> {
  const name = `Project ${++names}`;
  const { last_insert_id: id } = await execute("INSERT INTO projects (name, type, path, phase) VALUES ($1, 'code', $2, $3)", [
    name,
    repo,
    fields.phase ?? "mvp",
  ]);
  return { id, name };
}
async function add_task(project_id: number, title: string, fields: Record<string, unknown> = {}): Promise<number> {
  const columns = ["project_id", "title", ...Object.keys(fields)];
  const values = [project_id, title, ...Object.values(fields)];
  const placeholders = columns.map((_, index) => `$${index + 1}`).join(", ");
  return (await execute(`INSERT INTO tasks (${columns.join(", ")}) VALUES (${placeholders})`, values)).last_insert_id;
}

/** Gives `target` the focus and presses `key` on it, as the keyboard would. */
async function press_on(target: Locator, key = "Enter") {
  await target.focus();
  await s.page.keyboard.press(key);
}
const has_focus = (target: Locator) => target.evaluate((element) => element === document.activeElement).catch(() => false);
const focused_text = () =>
  s.page.evaluate(() => {
    const active = document.activeElement;
    return active ? `${active.tagName.toLowerCase()} ${active.getAttribute("aria-label") ?? active.textContent?.trim().slice(0, 60)}` : "nothing";
  });

const tab = (name: string | RegExp) => s.page.getByRole("tablist", { name: "Project sections" }).getByRole("tab", { name });
const card = (task_id: number) => s.page.locator(`li[data-task-id="${task_id}"]`);
const consent = () => s.page.getByRole("dialog", { name: "Send this context to Claude?" });
const review_section = () => s.page.getByRole("region", { name: "Next steps for approval" });
const queue = () => s.page.getByRole("region", { name: "Next action queue" });
const heading = (name: string) => s.page.getByRole("heading", { level: 1, name });

async function open_project(id: number, section?: "Tasks" | "Project details") {
  await s.open(`/projects/${id}`);
  await tab("Overview").waitFor();
  if (section === "Tasks") await press_on(tab("Overview"), "ArrowRight");
  if (section === "Project details") await press_on(tab("Overview"), "End");
}

async function open_overview(id: number) {
  await open_project(id);
  await s.page.getByText(/^Files checked \d+s ago$/).first().waitFor();
  await review_section().getByText("Loading review history…").waitFor({ state: "detached" });
}

const suggestion = (title: string) => ({
  title,
  description: `${title}, as the change suggests.`,
  priority: "medium",
  rationale: "The uncommitted change points there.",
  confidence: "medium",
  evidence: ["file:src/app.ts"],
});

/** Asks for a review whose proposals carry these titles, and waits until they are shown. */
async function review_with(titles: string[]) {
  api.reply_text(JSON.stringify({ summary: "The app changed.", uncertainties: [], suggestions: titles.map(suggestion) }));
  await press_on(review_section().getByRole("button", { name: /^Review changes/ }));
  await press_on(consent().getByRole("button", { name: "Send to Anthropic" }));
  await review_section().getByText("Review ready. Nothing has been added to your tasks.").waitFor();
}

describe("the first start", () => {
  it("dismissing the welcome dialog leaves the focus on the page's heading", async () => {
    await s.open("/");
    const welcome = s.page.getByRole("dialog", { name: "Pick up where you left off" });
    await press_on(welcome.getByRole("button", { name: "Start with local tracking" }));
    await welcome.waitFor({ state: "detached" });
    await expect.poll(() => has_focus(heading("Workspace"))).toBe(true);
    // The AI actions below need requests switched on.
    await s.call("set_privacy", { preferences: { assistant_history: false, ai_requests: true, welcome_seen: true } });
  });
});

interface FocusCase {
  action: string;
  /** Prepares the screen and takes the action from the keyboard; returns where the focus must be then. */
  run: () => Promise<Locator>;
}

const FOCUS_CASES: FocusCase[] = [
  {
    action: "adding a project",
    run: async () => {
      const folder = make_project_folder({ "README.md": "# Fresh\n" });
      folders.push(folder);
      await s.open("/");
      await press_on(s.page.getByRole("button", { name: "Add Project", exact: true }));
      const dialog = s.page.getByRole("dialog", { name: "Add Project" });
      await dialog.getByLabel("Folder").fill(folder);
      await dialog.getByLabel("Name").fill("Fresh");
      await s.page.keyboard.press("Enter");
      return s.page.getByRole("article", { name: "Fresh project" }).getByRole("link", { name: "Fresh" });
    },
  },
  {
    action: "Show all projects",
    run: async () => {
      await add_project();
      await s.open("/");
      await s.page.getByLabel("Filter project library").fill("nothing is called this");
      await press_on(s.page.getByRole("button", { name: "Show all projects" }));
      return s.page.locator("main article").first().getByRole("link").first();
    },
  },
  {
    action: "a route change to All tasks",
    run: async () => {
      await s.open("/");
      await press_on(s.page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "All tasks" }));
      return heading("All Tasks");
    },
  },
  {
    action: "a route change to Settings",
    run: async () => {
      await s.open("/tasks");
      await press_on(s.page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Settings" }));
      return heading("Settings");
    },
  },
  {
    action: "a route change to a project",
    run: async () => {
      const { name } = await add_project();
      await s.open("/");
      await press_on(s.page.getByRole("article", { name: `${name} project` }).getByRole("link", { name }));
      return heading(name);
    },
  },
  {
    action: "Mark done with Hiding done on",
    run: async () => {
      const { id } = await add_project();
      const first = await add_task(id, "First", { display_order: 0 });
      const second = await add_task(id, "Second", { display_order: 1 });
      await open_project(id, "Tasks");
      await press_on(card(first).getByRole("checkbox", { name: "Mark done" }), "Space");
      return card(second);
    },
  },
  {
    action: "stopping the timer from the pill",
    run: async () => {
      const { id } = await add_project();
      const task = await add_task(id, "Timed");
      await open_project(id, "Tasks");
      await press_on(card(task).getByRole("button", { name: "Start timer" }));
      // The pill's button comes after the page's.
      const pill_stop = s.page.getByRole("button", { name: "Stop timer" }).nth(1);
      await press_on(pill_stop);
      return card(task).getByRole("button", { name: "Start timer" });
    },
  },
  {
    action: "a break-down import",
    run: async () => {
      const { id } = await add_project();
      const task = await add_task(id, "Write the lexer");
      await open_project(id, "Tasks");
      await press_on(card(task).getByRole("button", { name: "Expand" }));
      await press_on(card(task).getByRole("button", { name: "Break down with AI" }));
      api.reply_text(JSON.stringify({ subtasks: [{ title: "Tokens" }, { title: "Errors" }] }));
      await press_on(consent().getByRole("button", { name: "Send to Anthropic" }));
      await press_on(s.page.getByRole("dialog", { name: "Break down with AI" }).getByRole("button", { name: "Import 2 subtasks" }));
      return card(task).locator("li[data-task-id]", { hasText: "Tokens" });
    },
  },
  {
    action: "Set phase",
    run: async () => {
      const { id } = await add_project();
      await open_project(id, "Project details");
      await press_on(s.page.getByRole("button", { name: "Change phase (current: mvp)" }));
      await s.page.keyboard.press("ArrowDown");
      await s.page.keyboard.press("Enter");
      return s.page.getByRole("button", { name: "Change phase (current: launched)" });
    },
  },
  {
    action: "closing the session plan (its request cancelled in the consent dialog)",
    run: async () => {
      const { id } = await add_project();
      await execute("INSERT INTO briefings (project_id, content) VALUES ($1, $2)", [
        id,
        JSON.stringify({ detected_phase: "mvp", what_youve_built: [], whats_remaining: [], next_moves: [] }),
      ]);
      await open_project(id, "Project details");
      await press_on(s.page.getByText("Deeper analysis & session planning"));
      const intent = s.page.getByRole("textbox", { name: "What do you want to work on next?" });
      await intent.fill("Add the parser");
      await s.page.keyboard.press("Enter");
      await press_on(consent().getByRole("button", { name: "Cancel" }));
      const plan = s.page.getByRole("dialog", { name: "Plan next session" });
      await plan.getByText("Request cancelled. Nothing was sent to Anthropic.").waitFor();
      // The cancelled consent gave the focus back to the plan's dialog; Escape closes it.
      expect(await plan.evaluate((dialog) => dialog.contains(document.activeElement))).toBe(true);
      await s.page.keyboard.press("Escape");
      return intent;
    },
  },
  ...["Discard", "Keep running", /^Stop at last-seen/].map(
    (choice): FocusCase => ({
      action: `the recovery choice ${String(choice)}`,
      run: async () => {
        const { id } = await add_project();
        const task = await add_task(id, "Left running");
        await execute("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [task, new Date(Date.now() - 600000).toISOString()]);
        await s.open("/");
        await press_on(s.page.getByRole("dialog", { name: "A timer was still running" }).getByRole("button", { name: choice }));
        return heading("Workspace");
      },
    }),
  ),
  {
    action: "Cancel in the consent dialog",
    run: async () => {
      const { id } = await add_project();
      await open_overview(id);
      await press_on(review_section().getByRole("button", { name: "Review changes with Claude" }));
      await press_on(consent().getByRole("button", { name: "Cancel" }));
      return review_section().getByRole("button", { name: "Review changes with Claude" });
    },
  },
  {
    action: "Send in the consent dialog",
    run: async () => {
      const { id } = await add_project();
      await open_overview(id);
      await review_with(["Document the port"]);
      return review_section().getByRole("button", { name: "Review changes again" });
    },
  },
  {
    action: "Approve & add task on the first of two proposals",
    run: async () => {
      const { id } = await add_project();
      await open_overview(id);
      await review_with(["Document the port", "Test the port"]);
      await press_on(review_section().getByRole("button", { name: "Approve & add task" }).first());
      await review_section().getByText("Approved and added to your tasks. No code was changed.").waitFor();
      return review_section().locator("ol > li", { hasText: "Test the port" }).getByRole("button", { name: "Approve & add task" });
    },
  },
  {
    action: "Later on the first of two proposals",
    run: async () => {
      const { id } = await add_project();
      await open_overview(id);
      await review_with(["Document the port", "Test the port"]);
      await press_on(review_section().getByRole("button", { name: "Later" }).first());
      await review_section().getByText("Set aside for later. No task was created.").waitFor();
      return review_section().locator("ol > li", { hasText: "Test the port" }).getByRole("button", { name: "Approve & add task" });
    },
  },
  {
    action: "Reject on the last proposal",
    run: async () => {
      const { id } = await add_project();
      await open_overview(id);
      await review_with(["Document the port"]);
      await press_on(review_section().getByRole("button", { name: "Reject" }));
      await review_section().getByText("Rejected. This decision will guide future reviews.").waitFor();
      return review_section().getByRole("heading", { name: "Choose next steps" });
    },
  },
  {
    action: "an inline title edit",
    run: async () => {
      const { id } = await add_project();
      const task = await add_task(id, "Old title");
      await open_project(id, "Tasks");
      await press_on(card(task).getByRole("button", { name: "Task title" }));
      await s.page.keyboard.type("New title");
      await s.page.keyboard.press("Enter");
      await expect.poll(async () => (await select<{ title: string }>("SELECT title FROM tasks WHERE id = $1", [task]))[0].title).toBe("New title");
      return card(task).getByRole("button", { name: "Task title" });
    },
  },
  ...(["Mark done", "Later"] as const).map(
    (action): FocusCase => ({
      action: `${action} in the next actions`,
      run: async () => {
        const { id } = await add_project();
        await add_task(id, "Ranked first", { priority: "high" });
        await add_task(id, "Ranked second", { priority: "medium" });
        await open_overview(id);
        await queue().locator("ol > li").first().getByText("Ranked first").waitFor();
        await press_on(queue().locator("ol > li").first().getByRole("button", { name: action }));
        await queue().locator("ol > li").first().getByText("Ranked second").waitFor();
        return queue().locator("ol > li").first().getByRole("button", { name: "Start in VS Code" });
      },
    }),
  ),
  {
    action: "Save note",
    run: async () => {
      const { id } = await add_project();
      await open_overview(id);
      await press_on(s.page.getByText("Leave a handoff note"));
      const note = s.page.getByRole("textbox", { name: "Leave a note for next time" });
      await note.fill("Stopped at the parser.");
      await press_on(s.page.getByRole("button", { name: "Save note" }));
      await s.page.getByText("Note saved for your next visit.").waitFor();
      return note;
    },
  },
  {
    action: "the live-URL save",
    run: async () => {
      const { id } = await add_project();
      await open_project(id);
      await press_on(s.page.getByRole("button", { name: "add live url" }));
      await s.page.keyboard.type("example.org");
      await s.page.keyboard.press("Enter");
      await expect.poll(async () => (await select<{ live_url: string | null }>("SELECT live_url FROM projects WHERE id = $1", [id]))[0].live_url).toBe(
        "https://example.org/",
      );
      return s.page.getByRole("button", { name: "edit" });
    },
  },
];

describe("where the focus lands", () => {
  afterEach(async () => {
    // No timer left running for the next start to offer to recover.
    await execute("DELETE FROM time_log WHERE ended_at IS NULL");
  });

  it.each(FOCUS_CASES)("after $action", async ({ run }) => {
    s.problems.length = 0;
    const target = await run();
    await expect.poll(() => has_focus(target), { message: "the expected control has the focus" }).toBe(true);
    // Still there once the page has settled (no later render takes it away).
    await s.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
    expect(await has_focus(target), await focused_text()).toBe(true);
    expect(s.problems.filter((problem) => !problem.includes("Failed to load resource"))).toEqual([]);
  });
});

describe("moving tasks from the keyboard", () => {
  // What the list says to a screen reader: each step waits for it before the next key.
  // The drag library starts listening for the arrow keys in a task it queues once a card is
  // picked up: the next key waits until the page has run that task.
  const picked_up = () => after_next_frame(s.page);
  const announced = (text: string) =>
    expect
      .poll(() => s.page.evaluate(() => [...document.querySelectorAll("[aria-live]")].map((region) => region.textContent ?? "")))
      .toContain(text);
  const order = (project_id: number, parent: number | null) =>
    select<{ title: string }>(
      `SELECT title FROM tasks WHERE project_id = $1 AND parent_task_id ${parent === null ? "IS NULL" : `= ${parent}`} ORDER BY display_order, id`,
      [project_id],
    ).then((rows) => rows.map((row) => row.title));

  it("moves a card down one place with Space, the down arrow and Space, and stores the order", async () => {
    const { id } = await add_project();
    const first = await add_task(id, "A", { display_order: 0 });
    await add_task(id, "B", { display_order: 1 });
    await add_task(id, "C", { display_order: 2 });
    await open_project(id, "Tasks");
    const handle = card(first).getByRole("button", { name: "Drag to reorder" }).first();
    await press_on(handle, "Space");
    await announced("Picked up A, at position 1 of 3.");
    await picked_up();
    await s.page.keyboard.press("ArrowDown");
    await announced("A is over position 2 of 3.");
    await s.page.keyboard.press("Space");
    await announced("A was put at position 2 of 3.");
    await expect.poll(() => order(id, null)).toEqual(["B", "A", "C"]);
    // The handle keeps the focus for the next move.
    await expect.poll(() => has_focus(handle)).toBe(true);
    // Escape puts a moved card back and writes nothing.
    await s.page.keyboard.press("Space");
    await announced("Picked up A, at position 2 of 3.");
    await picked_up();
    await s.page.keyboard.press("ArrowDown");
    await announced("A is over position 3 of 3.");
    await s.page.keyboard.press("Escape");
    await announced("Moving was cancelled. A is back at position 2 of 3.");
    expect(await order(id, null)).toEqual(["B", "A", "C"]);
  });

  /** The card being moved, as drawn above the page: whether it shows `title` wholly inside the window. */
  const carried_in_view = async (title: string) => {
    const carried = s.page.locator("[data-carried-card]");
    if ((await carried.count()) !== 1 || (await carried.getByText(title, { exact: true }).count()) !== 1) return false;
    const box = await carried.boundingBox();
    const view = s.page.viewportSize()!;
    return box !== null && box.height > 0 && box.y >= 0 && box.y + box.height <= view.height;
  };
  const forty = async () => {
    const { id } = await add_project();
    const titles = Array.from({ length: 40 }, (_, index) => `T${String(index + 1).padStart(2, "0")}`);
    const ids: number[] = [];
    for (const [index, title] of titles.entries()) ids.push(await add_task(id, title, { display_order: index }));
    return { id, titles, ids };
  };

  it("moves a card through a list of 40, scrolling with it, with the carried card in view all the way", { timeout: 120000 }, async () => {
    const { id, titles, ids } = await forty();
    await s.page.setViewportSize({ width: 800, height: 500 });
    try {
      await open_project(id, "Tasks");
      const handle = card(ids[0]).getByRole("button", { name: "Drag to reorder" }).first();
      await press_on(handle, "Space");
      await announced("Picked up T01, at position 1 of 40.");
      await picked_up();
      for (let place = 2; place <= 40; place += 1) {
        await s.page.keyboard.press("ArrowDown");
        await announced(`T01 is over position ${place} of 40.`);
        if (place % 6 === 0 || place === 40) await expect.poll(() => carried_in_view("T01")).toBe(true);
      }
      // Pressed again at the end, it stays at the end.
      await s.page.keyboard.press("ArrowDown");
      await after_next_frame(s.page);
      await s.page.keyboard.press("Space");
      await announced("T01 was put at position 40 of 40.");
      await expect.poll(() => order(id, null)).toEqual([...titles.slice(1), "T01"]);
      await expect.poll(() => has_focus(handle)).toBe(true);
    } finally {
      await s.page.setViewportSize({ width: 1200, height: 800 });
    }
  });

  it("keeps the card a mouse carries in view while the list scrolls under it to the end", { timeout: 120000 }, async () => {
    const { id, titles, ids } = await forty();
    await s.page.setViewportSize({ width: 800, height: 500 });
    try {
      await open_project(id, "Tasks");
      const handle = card(ids[0]).getByRole("button", { name: "Drag to reorder" }).first();
      // Pressed once the page stands still under the pointer (the header settles in its first frames).
      await handle.hover();
      const box = (await handle.boundingBox())!;
      await s.page.mouse.down();
      await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 20, { steps: 10 });
      await expect.poll(() => carried_in_view("T01")).toBe(true);
      // Held at the window's foot, the list scrolls by itself until the end.
      const foot = s.page.viewportSize()!.height - 4;
      await s.page.mouse.move(box.x + box.width / 2, foot, { steps: 5 });
      await expect
        .poll(() => s.page.evaluate(() => window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1), { timeout: 60000 })
        .toBe(true);
      await expect.poll(() => carried_in_view("T01")).toBe(true);
      // Let go there, it is put after the last card.
      await s.page.mouse.up();
      await expect.poll(() => order(id, null)).toEqual([...titles.slice(1), "T01"]);
    } finally {
      await s.page.mouse.up();
      await s.page.setViewportSize({ width: 1200, height: 800 });
    }
  });

  it("moves a sub-task up among its siblings only, and stores their order", async () => {
    const { id } = await add_project();
    const parent = await add_task(id, "Parent", { display_order: 0 });
    await add_task(id, "Other", { display_order: 1 });
    for (const [index, title] of ["S1", "S2", "S3"].entries()) await add_task(id, title, { parent_task_id: parent, display_order: index });
    await open_project(id, "Tasks");
    await press_on(card(parent).getByRole("button", { name: "Expand" }));
    const third = card(parent).locator("li[data-task-id]", { hasText: "S3" });
    await press_on(third.getByRole("button", { name: "Drag to reorder" }), "Space");
    await announced("Picked up S3, at position 3 of 3.");
    await picked_up();
    await s.page.keyboard.press("ArrowUp");
    await announced("S3 is over position 2 of 3.");
    await s.page.keyboard.press("ArrowUp");
    await announced("S3 is over position 1 of 3.");
    await s.page.keyboard.press("Space");
    await announced("S3 was put at position 1 of 3.");
    await expect.poll(() => order(id, parent)).toEqual(["S3", "S1", "S2"]);
    expect(await order(id, null)).toEqual(["Parent", "Other"]);
    expect(await card(parent).locator("li[data-task-id]").allTextContents()).toEqual([
      expect.stringContaining("S3"),
      expect.stringContaining("S1"),
      expect.stringContaining("S2"),
    ]);
  });
});

describe("the consent dialog from the keyboard", () => {
  it("reaches View the full outgoing context with Tab, opens it with Enter, and scrolls the text from the keyboard", async () => {
    const { id } = await add_project();
    await open_overview(id);
    const sent = api.requests.length;
    await press_on(review_section().getByRole("button", { name: "Review changes with Claude" }));
    await consent().waitFor();
    const summary = consent().getByText("View the full outgoing context");
    const visited: string[] = [];
    for (let step = 0; step < 6 && !(await has_focus(summary)); step += 1) {
      await s.page.keyboard.press("Tab");
      visited.push(await focused_text());
    }
    expect(await has_focus(summary), visited.join(" → ")).toBe(true);
    await s.page.keyboard.press("Enter");
    const text = consent().getByRole("region", { name: "Full outgoing context" });
    await text.waitFor();
    expect(await text.textContent()).toContain("export const app = 2;");
    await s.page.keyboard.press("Tab");
    expect(await has_focus(text)).toBe(true);
    await press_on(consent().getByRole("button", { name: "Cancel" }));
    await consent().waitFor({ state: "detached" });
    expect(api.requests.length).toBe(sent);
  });
});

describe("typing a description", () => {
  it("makes a new line on Enter and saves on Ctrl+Enter, as the field's hint says", async () => {
    const { id } = await add_project();
    const task = await add_task(id, "Described");
    await open_project(id, "Tasks");
    await press_on(card(task).getByRole("button", { name: "Expand" }));
    await press_on(card(task).getByRole("button", { name: "Task description" }));
    const field = card(task).getByRole("textbox", { name: "Task description" });
    expect(await field.evaluate((element) => element.getAttribute("aria-describedby") && document.getElementById(element.getAttribute("aria-describedby")!)?.textContent)).toBe(
      "Ctrl+Enter to save · Esc to cancel",
    );
    await s.page.keyboard.type("First line");
    await s.page.keyboard.press("Enter");
    await s.page.keyboard.type("Second line");
    expect(await field.inputValue()).toBe("First line\nSecond line");
    await s.page.keyboard.press("Control+Enter");
    await expect
      .poll(async () => (await select<{ description: string | null }>("SELECT description FROM tasks WHERE id = $1", [task]))[0].description)
      .toBe("First line\nSecond line");
    expect(await has_focus(card(task).getByRole("button", { name: "Task description" }))).toBe(true);
  });
});

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { after_next_frame, open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";

let s: Session;
const DB = "sqlite:tolvane.db";
const LAST_SEEN_KEY = "tolvane:timer:lastSeen";

beforeAll(async () => {
  s = await open_session({
    // Past the welcome dialog, so only the dialogs under test appear.
    prepare: privacy_chosen(),
  });
  await s.call("plugin:sql|load", { db: DB });
});
afterAll(async () => {
  await s?.close();
});

const execute = (query: string, values: unknown[] = []) => s.call("plugin:sql|execute", { db: DB, query, values });
const select = <T>(query: string, values: unknown[] = []) => s.call<T[]>("plugin:sql|select", { db: DB, query, values });
const iso = (ms: number) => new Date(ms).toISOString();
const local_date = (offset: number) => {
  const now = new Date();
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset, 12);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

const open_tasks_tab = () => s.page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();

async function add_project(name: string): Promise<number> {
  await execute("INSERT INTO projects (name, type, path, phase) VALUES ($1, 'code', $2, 'mvp')", [name, `/home/me/code/${name}`]);
  return (await select<{ id: number }>("SELECT max(id) AS id FROM projects"))[0].id;
}
async function add_task(project_id: number, title: string, fields: Record<string, unknown> = {}): Promise<number> {
  const columns = ["project_id", "title", ...Object.keys(fields)];
  const values = [project_id, title, ...Object.values(fields)];
  await execute(`INSERT INTO tasks (${columns.join(", ")}) VALUES (${columns.map((_, i) => `$${i + 1}`).join(", ")})`, values);
  return (await select<{ id: number }>("SELECT max(id) AS id FROM tasks"))[0].id;
}

beforeEach(async () => {
  // A document of the program's origin without the app, so no page reads or writes the
  // timer's state while a test prepares it.
  await s.page.goto(`${s.core.baseUrl}/ipc`);
  for (const table of ["time_log", "tasks", "projects"]) await execute(`DELETE FROM ${table}`);
  // Everything but the token the page keeps for the program's address.
  await s.page.evaluate(() => {
    for (const key of Object.keys(localStorage)) if (key !== "tolvane:token") localStorage.removeItem(key);
  });
  s.problems.length = 0;
});

const dialog = () => s.page.getByRole("dialog", { name: "A timer was still running" });

describe("recovering a timer left running", () => {
  it("stops at the last heartbeat: 20 minutes after an hour-old start stores 20 minutes", async () => {
    const project = await add_project("atlas");
    const task = await add_task(project, "Write the parser");
    const start = Date.now() - 3600000;
    await execute("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [task, iso(start)]);
    await s.page.evaluate(([key, value]) => localStorage.setItem(key, value), [LAST_SEEN_KEY, iso(start + 1200000)]);
    await s.open("/");

    await dialog().waitFor();
    const text = await dialog().textContent();
    expect(text).toContain("You had a timer on Write the parser when the app last closed.");
    expect(text).toContain("1h ago");
    expect(text).toContain("40m ago");
    // Escape does not dismiss it, and shortcuts stay quiet while it is open.
    await s.page.keyboard.press("Escape");
    await s.page.keyboard.press("Control+Comma");
    await after_next_frame(s.page);
    expect(await dialog().count()).toBe(1);
    expect(await s.page.evaluate(() => location.pathname)).toBe("/");

    await s.page.getByRole("button", { name: "Stop at last-seen (20m)" }).click();
    await dialog().waitFor({ state: "detached" });
    const [row] = await select<{ ended_at: string; minutes: number }>("SELECT ended_at, minutes FROM time_log");
    expect(row).toEqual({ ended_at: iso(start + 1200000), minutes: 20 });
    expect((await select<{ actual_minutes: number }>("SELECT actual_minutes FROM tasks"))[0].actual_minutes).toBe(20);
    expect(await s.page.evaluate((key) => localStorage.getItem(key), LAST_SEEN_KEY)).toBeNull();
    expect(await s.page.getByRole("button", { name: "Stop timer" }).count()).toBe(0);
    expect(s.problems).toEqual([]);
  });

  it("keeps the timer running: the pill shows it on every page and Stop timer closes the entry", async () => {
    const project = await add_project("beacon");
    const task = await add_task(project, "Ship the docs");
    // Left by an earlier run: started two minutes before this one.
    const { started_at: run } = await s.call<{ started_at: string }>("data_status");
    const start = Date.parse(run) - 125000;
    await execute("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [task, iso(start)]);
    await s.open("/");
    await s.page.getByRole("button", { name: "Keep running" }).click();
    await dialog().waitFor({ state: "detached" });

    const pill = s.page.getByRole("group", { name: "Timer" }).getByTitle("Ship the docs");
    await pill.waitFor();
    // Counted from the stored start (a busy machine may add some seconds).
    const [, shown_m, shown_s] = /Ship the docs(\d+):(\d\d)$/.exec((await pill.textContent()) ?? "") ?? [];
    const shown = Number(shown_m) * 60 + Number(shown_s);
    const since_start = (Date.now() - start) / 1000;
    expect(shown).toBeGreaterThan(since_start - 10);
    expect(shown).toBeLessThanOrEqual(since_start + 1);
    // The browser host's beat is written once the core has answered it.
    await expect.poll(() => s.page.evaluate((key) => localStorage.getItem(key), LAST_SEEN_KEY)).not.toBeNull();
    for (const path of ["/tasks", "/settings"]) {
      await s.page.getByRole("link", { name: path === "/tasks" ? "All tasks" : "Settings" }).click();
      await s.page.waitForURL((url) => url.pathname === path);
      await pill.waitFor();
    }
    await pill.click();
    await s.page.waitForURL((url) => url.pathname === `/projects/${project}`);
    await open_tasks_tab();

    await s.page.getByRole("button", { name: "Stop timer" }).first().click();
    await pill.waitFor({ state: "detached" });
    const [row] = await select<{ ended_at: string | null; minutes: number }>("SELECT ended_at, minutes FROM time_log");
    expect(row.ended_at).not.toBeNull();
    expect(row.minutes).toBe(Math.round((Date.parse(row.ended_at!) - start) / 60000));
    expect(s.problems).toEqual([]);
  });
});

describe("timing and logging from the task list", () => {
  it("starts a timer from a card, moves it to another task, and logs time after the fact", async () => {
    const project = await add_project("cobalt");
    const first = await add_task(project, "First task", { display_order: 0 });
    const second = await add_task(project, "Second task", { display_order: 1 });
    await s.open(`/projects/${project}`);
    await open_tasks_tab();
    const card = (title: string) => s.page.locator("li[data-task-id]", { hasText: title });
    await card("First task").getByRole("button", { name: "Start timer" }).click();
    await s.page.getByRole("group", { name: "Timer" }).getByTitle("First task", { exact: true }).waitFor();
    await card("Second task").getByRole("button", { name: "Start timer" }).click();
    await s.page.getByRole("group", { name: "Timer" }).getByTitle("Second task", { exact: true }).waitFor();
    const rows = await select<{ task_id: number; ended_at: string | null }>("SELECT task_id, ended_at FROM time_log ORDER BY id");
    expect(rows.map((row) => [row.task_id, row.ended_at === null])).toEqual([
      [first, false],
      [second, true],
    ]);
    await card("Second task").getByRole("button", { name: "Stop timer" }).click();
    await s.page.getByRole("group", { name: "Timer" }).getByTitle("Second task", { exact: true }).waitFor({ state: "detached" });

    await card("First task").getByRole("button", { name: "Expand" }).click();
    await card("First task").getByRole("button", { name: "Log time" }).click();
    const log = s.page.getByRole("dialog", { name: "Log time" });
    await log.getByLabel("Hours").fill("0");
    await log.getByLabel("Minutes").fill("75");
    await log.getByLabel("Note (optional)").fill("Pairing");
    await log.getByRole("button", { name: "Log time" }).click();
    await log.waitFor({ state: "detached" });
    await card("First task").getByText("Time log (2 entries · 1h 16m total)").waitFor();
    const [total] = await select<{ actual_minutes: number }>("SELECT actual_minutes FROM tasks WHERE id = $1", [first]);
    expect(total.actual_minutes).toBe(76);
    expect(s.problems).toEqual([]);
  });

  it("keeps the focus in the add box: five titles typed with Enter in a row all land, in order; a delete moves the focus on", async () => {
    const project = await add_project("ember");
    await s.open(`/projects/${project}`);
    await open_tasks_tab();
    // The browser host shows no Ctrl+T hint: a browser takes that key for a new tab.
    const box = s.page.getByPlaceholder("Add a task and press Enter", { exact: true });
    await box.click();
    // Typed at a person's speed, each Enter while the title before may still be written.
    await s.page.keyboard.type("One\nTwo\nThree\nFour\nFive\n", { delay: 5 });
    const titles = async () => (await select<{ title: string }>("SELECT title FROM tasks ORDER BY display_order, id")).map((r) => r.title);
    await expect.poll(titles).toEqual(["One", "Two", "Three", "Four", "Five"]);
    expect(await box.evaluate((element) => element === document.activeElement)).toBe(true);
    // By the exact title: every card's status list has the word "Done" in it.
    const card = (title: string) =>
      s.page.locator("li[data-task-id]", { has: s.page.locator("button[aria-label='Task title']", { hasText: new RegExp(`^${title}$`) }) });
    await card("Five").waitFor();

    // Deleting a card puts the focus on the card after it; the last one left gives it to the box.
    await card("Two").getByRole("button", { name: "Delete task" }).click();
    await card("Two").waitFor({ state: "detached" });
    expect(await card("Three").evaluate((element) => element === document.activeElement)).toBe(true);
    await expect.poll(titles).toEqual(["One", "Three", "Four", "Five"]);
    for (const title of ["One", "Three", "Four"]) {
      await card(title).getByRole("button", { name: "Delete task" }).click();
      await card(title).waitFor({ state: "detached" });
    }
    await card("Five").getByRole("button", { name: "Delete task" }).focus();
    await s.page.keyboard.press("Enter");
    await card("Five").waitFor({ state: "detached" });
    expect(await box.evaluate((element) => element === document.activeElement)).toBe(true);
    await expect.poll(titles).toEqual([]);
    expect(s.problems).toEqual([]);
  });

  it("reorders by dragging the handle; a press that moves 3 pixels is not a drag", async () => {
    const project = await add_project("drift");
    for (const [i, title] of ["Alpha", "Bravo", "Charlie"].entries()) await add_task(project, title, { display_order: i });
    await s.open(`/projects/${project}`);
    await open_tasks_tab();
    const handle = (title: string) => s.page.locator("li[data-task-id]", { hasText: title }).getByRole("button", { name: "Drag to reorder" });
    await handle("Alpha").waitFor();
    const order = async () => (await select<{ title: string }>("SELECT title FROM tasks ORDER BY display_order, id")).map((r) => r.title);

    const box = (await handle("Alpha").boundingBox())!;
    await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await s.page.mouse.down();
    await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 3, { steps: 3 });
    await s.page.mouse.up();
    // A drop reorders the cards at once and writes after; both are as they were.
    await after_next_frame(s.page);
    const titles_shown = () => s.page.locator("li[data-task-id] button[aria-label='Task title']").allTextContents();
    expect(await titles_shown()).toEqual(["Alpha", "Bravo", "Charlie"]);
    expect(await order()).toEqual(["Alpha", "Bravo", "Charlie"]);

    const target = (await s.page.locator("li[data-task-id]", { hasText: "Charlie" }).boundingBox())!;
    await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await s.page.mouse.down();
    await s.page.mouse.move(box.x + box.width / 2, target.y + target.height / 2 + 4, { steps: 12 });
    await s.page.mouse.up();
    await expect.poll(order).toEqual(["Bravo", "Charlie", "Alpha"]);
    expect(await titles_shown()).toEqual(["Bravo", "Charlie", "Alpha"]);
  });
});

describe("the all-tasks page", () => {
  it("sorts four ways, groups by project, and opens a task on its project's page", async () => {
    const a = await add_project("atlas");
    const b = await add_project("beacon");
    await add_task(a, "High, due tomorrow", { priority: "high", due_date: local_date(1) });
    await add_task(a, "High, no date", { priority: "high", estimated_bucket: "multi_week" });
    await add_task(b, "Medium, overdue", { priority: "medium", due_date: local_date(-1), estimated_minutes: 20 });
    await add_task(b, "Low, today", { priority: "low", due_date: local_date(0), estimated_bucket: "half_day" });
    await add_task(b, "Done already", { status: "done" });
    await s.open("/tasks");
    const titles = () =>
      s.page.locator("main [data-task-id]").evaluateAll((rows) => rows.map((row) => row.querySelector("button span.truncate")?.textContent));
    await s.page.getByText("High, no date").waitFor();

    expect(await titles()).toEqual(["High, due tomorrow", "High, no date", "Medium, overdue", "Low, today"]);
    expect(await s.page.getByText("1d ago").count()).toBe(1);
    expect(await s.page.getByText("tmr").count()).toBe(1);

    await s.page.getByRole("button", { name: "Due", exact: true }).click();
    expect(await titles()).toEqual(["Medium, overdue", "Low, today", "High, due tomorrow", "High, no date"]);
    await s.page.getByRole("button", { name: "Estimate", exact: true }).click();
    expect(await titles()).toEqual(["Medium, overdue", "Low, today", "High, no date", "High, due tomorrow"]);
    await s.page.getByRole("button", { name: "Project", exact: true }).click();
    await s.page.getByText("· 2 tasks").first().waitFor();
    expect(await s.page.getByRole("button", { name: "atlas", exact: true }).count()).toBe(1);
    expect(await s.page.getByTitle("Open atlas").count()).toBe(0);

    await s.page.getByRole("button", { name: "Priority", exact: true }).click();
    await s.page.getByText("Medium, overdue").click();
    await s.page.waitForURL((url) => url.pathname === `/projects/${b}` && url.searchParams.has("task"));
    const task_id = new URL(s.page.url()).searchParams.get("task");
    await expect
      .poll(() => s.page.evaluate(() => document.activeElement?.getAttribute("data-task-id") ?? null))
      .toBe(task_id);
    expect(s.problems).toEqual([]);
  });

  it("shows the empty state with nothing open", async () => {
    await s.open("/tasks");
    await s.page.getByText("Nothing open.").waitFor();
    expect(await s.page.getByText("Either you've cleared the queue or you haven't added any tasks yet.").count()).toBe(1);
  });
});

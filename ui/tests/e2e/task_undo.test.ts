import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";

// Deleting a task and bringing it back, against the real core: what the database holds
// after the undo is read from it and compared, row for row, with what it held before.

let s: Session;
const DB = "sqlite:tolvane.db";

beforeAll(async () => {
  s = await open_session({
    prepare: privacy_chosen(),
  });
  await s.call("plugin:sql|load", { db: DB });
});
afterAll(async () => {
  await s?.close();
});

const execute = (query: string, values: unknown[] = []) => s.call("plugin:sql|execute", { db: DB, query, values });
const select = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => s.call<T[]>("plugin:sql|select", { db: DB, query, values });
const iso = (ms: number) => new Date(ms).toISOString();

beforeEach(async () => {
  await s.page.goto(`${s.core.baseUrl}/ipc`);
  for (const table of ["task_deferrals", "time_log", "tasks", "projects"]) await execute(`DELETE FROM ${table}`);
  await s.page.evaluate(() => {
    for (const key of Object.keys(localStorage)) if (key !== "tolvane:token") localStorage.removeItem(key);
  });
  s.problems.length = 0;
});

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
async function log_entry(task_id: number, minutes: number, ended_ms: number, note: string | null = null) {
  await execute("INSERT INTO time_log (task_id, started_at, ended_at, minutes, note) VALUES ($1, $2, $3, $4, $5)", [
    task_id,
    iso(ended_ms - minutes * 60000),
    iso(ended_ms),
    minutes,
    note,
  ]);
}

/** Every row a task's delete touches, as stored. */
const stored = async () => ({
  tasks: await select("SELECT * FROM tasks ORDER BY id"),
  time_log: await select("SELECT * FROM time_log ORDER BY id"),
  deferrals: await select("SELECT * FROM task_deferrals ORDER BY task_id"),
});

/** A project with three top-level tasks; the middle one has two sub-tasks, logged time on
 * itself and on a sub-task, and a deferral. */
async function prepare() {
  const project = await add_project("atlas");
  await add_task(project, "Sketch the schema", { display_order: 0 });
  const parser = await add_task(project, "Write the parser", { display_order: 1, priority: "high", due_date: "2027-03-01", estimated_bucket: "half_day" });
  await add_task(project, "Ship the docs", { display_order: 2 });
  const lexer = await add_task(project, "Lexer", { parent_task_id: parser, display_order: 1, status: "done", completed_at: "2026-12-01T10:00:00.000Z" });
  await add_task(project, "Grammar", { parent_task_id: parser, display_order: 0, description: "EBNF first" });
  const now = Date.now();
  await log_entry(parser, 60, now - 86400000, "First pass");
  await log_entry(lexer, 30, now - 3600000);
  await execute("INSERT INTO task_deferrals (task_id, deferred_at) VALUES ($1, $2)", [parser, "2026-12-10 09:00:00"]);
  return { project, parser };
}

const card = (title: string) =>
  s.page.locator("li[data-task-id]", { has: s.page.locator("button[aria-label='Task title']", { hasText: new RegExp(`^${title}$`) }) });
const toast = () => s.page.getByRole("status").filter({ hasText: /Deleted|brought back|back already/ });
const logged_so_far = () => s.page.getByText("Logged so far", { exact: true }).locator("xpath=following-sibling::*[1]").innerText();
const focused_task = () => s.page.evaluate(() => document.activeElement?.getAttribute("data-task-id") ?? null);

async function open_tasks(project: number) {
  await s.open(`/projects/${project}`);
  await s.page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
  await card("Write the parser").waitFor();
}

describe("deleting a task and undoing it", () => {
  it("brings back the task, its sub-tasks, their time log, deferral and places, and focuses it", async () => {
    const { project, parser } = await prepare();
    const before = await stored();
    await open_tasks(project);

    await card("Write the parser").getByRole("button", { name: "Delete task" }).first().click();
    await card("Write the parser").waitFor({ state: "detached" });
    await expect.poll(async () => (await select("SELECT id FROM tasks ORDER BY id")).length).toBe(2);
    expect(await select("SELECT * FROM time_log")).toEqual([]);
    // The focus rule after a delete holds: the card that took its place has it.
    expect(await focused_task()).toBe(String(before.tasks.find((task) => task.title === "Ship the docs")!.id));
    await toast().getByText("Deleted “Write the parser” with 2 sub-tasks and 1h 30m of logged time.").waitFor();
    // The statistics follow the delete, which is written after the list without the tasks shows.
    await expect.poll(logged_so_far).toBe("—");

    await toast().getByRole("button", { name: "Undo" }).click();
    await card("Write the parser").waitFor();
    await expect.poll(stored).toEqual(before);
    await expect.poll(logged_so_far).toBe("1h 30m");
    await expect.poll(focused_task).toBe(String(parser));
    await toast().waitFor({ state: "detached" });
    // Shown in its old place, between its siblings, with its logged time.
    const top_level = await s.page.locator("ul > li[data-task-id]").evaluateAll((items) => items.map((item) => item.getAttribute("data-task-id")));
    expect(top_level.indexOf(String(parser))).toBe(1);
    expect(await card("Write the parser").getByTitle(/^Logged 1h/).count()).toBe(1);
    // Folded, as it was, with the filters as they were (done sub-tasks do not show as cards).
    expect(await card("Write the parser").getByRole("button", { name: "Expand" }).count()).toBe(1);
    expect(await s.page.getByRole("button", { name: "Hiding done" }).count()).toBe(1);
    expect(s.problems).toEqual([]);
  });

  it("stops a timer running on the task at the delete's moment and brings the entry back stopped", async () => {
    const { project, parser } = await prepare();
    // A timer that has run for ten minutes. It started before this run of the program, so
    // the page asks about it as soon as it opens; kept running, it is the page's timer.
    // (Moving a running timer's start back under an open page would raise that question
    // at whichever moment the page next reads the timer.)
    await execute("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [parser, iso(Date.now() - 600000)]);
    await s.open(`/projects/${project}`);
    await s.page.getByRole("dialog").getByRole("button", { name: "Keep running" }).click();
    await s.page.getByRole("dialog").waitFor({ state: "detached" });
    await s.page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
    await card("Write the parser").waitFor();
    const pill = s.page.getByRole("group", { name: "Timer" }).getByTitle("Write the parser", { exact: true });
    await pill.waitFor();
    const [running] = await select<{ id: number; started_at: string }>("SELECT id, started_at FROM time_log WHERE ended_at IS NULL");
    const before = await stored();

    const clicked = Date.now();
    await card("Write the parser").getByRole("button", { name: "Delete task" }).first().click();
    await card("Write the parser").waitFor({ state: "detached" });
    await pill.waitFor({ state: "detached" });
    await expect.poll(async () => (await select("SELECT * FROM time_log")).length).toBe(0);
    const deleted = Date.now();

    await toast().getByRole("button", { name: "Undo" }).click();
    await card("Write the parser").waitFor();
    await expect.poll(async () => (await stored()).tasks.length).toBe(before.tasks.length);
    const after = await stored();
    const entry = after.time_log.find((row) => row.id === running.id)!;
    expect(entry.started_at).toBe(running.started_at);
    const ended = Date.parse(String(entry.ended_at));
    expect(ended).toBeGreaterThanOrEqual(clicked - 1);
    expect(ended).toBeLessThanOrEqual(deleted);
    expect(entry.minutes).toBe(10);
    // Everything else as it was; the task counts the ten minutes.
    expect(after.time_log.filter((row) => row.id !== running.id)).toEqual(before.time_log.filter((row) => row.id !== running.id));
    expect(after.deferrals).toEqual(before.deferrals);
    const parser_before = before.tasks.find((task) => task.id === parser)!;
    expect(after.tasks).toEqual(
      before.tasks.map((task) => (task.id === parser ? { ...task, actual_minutes: Number(parser_before.actual_minutes) + 10 } : task)),
    );
    expect(await select("SELECT id FROM time_log WHERE ended_at IS NULL")).toEqual([]);
    await expect.poll(focused_task).toBe(String(parser));
    expect(await pill.count()).toBe(0);
    expect(s.problems).toEqual([]);
  });

  it("says in one sentence why it cannot bring a task back once its project is gone", async () => {
    const { project } = await prepare();
    await open_tasks(project);
    await card("Write the parser").getByRole("button", { name: "Delete task" }).first().click();
    await card("Write the parser").waitFor({ state: "detached" });
    await toast().getByRole("button", { name: "Undo" }).waitFor();
    await expect.poll(async () => (await select("SELECT id FROM tasks")).length).toBe(2);
    await execute("DELETE FROM projects WHERE id = $1", [project]);

    await toast().getByRole("button", { name: "Undo" }).click();
    await toast().getByText("“Write the parser” cannot be brought back: its project was deleted.").waitFor();
    expect(await select("SELECT id FROM tasks")).toEqual([]);
    expect(await toast().getByRole("button", { name: "Undo" }).count()).toBe(0);
  });
});

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";

// Two tabs show the same task list; one deletes a task, the other, which still shows it,
// edits it. The edit is refused in its own words, not shown as saved, and the list is read
// again, without the task.

let s: Session;
const DB = "sqlite:tolvane.db";

beforeAll(async () => {
  s = await open_session({ prepare: privacy_chosen() });
  await s.call("plugin:sql|load", { db: DB });
});
afterAll(async () => {
  await s?.close();
});

const execute = (query: string, values: unknown[] = []) => s.call("plugin:sql|execute", { db: DB, query, values });
const select = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => s.call<T[]>("plugin:sql|select", { db: DB, query, values });

beforeEach(async () => {
  for (const table of ["time_log", "tasks", "projects"]) await execute(`DELETE FROM ${table}`);
  s.problems.length = 0;
});

const card = (page: Page, title: string) =>
  page.locator("li[data-task-id]", { has: page.locator("button[aria-label='Task title']", { hasText: new RegExp(`^${title}$`) }) });

async function open_tasks(page: Page, project: number) {
  await page.goto(`${s.core.baseUrl}/projects/${project}`);
  await page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
  await card(page, "Write the parser").waitFor();
}

async function prepare(): Promise<{ project: number; second: Page }> {
  await execute("INSERT INTO projects (name, type, path, phase) VALUES ('atlas', 'code', '/home/me/code/atlas', 'mvp')");
  const [{ id: project }] = await select<{ id: number }>("SELECT max(id) AS id FROM projects");
  await execute("INSERT INTO tasks (project_id, title, display_order) VALUES ($1, 'Write the parser', 0), ($1, 'Ship the docs', 1)", [project]);
  await open_tasks(s.page, project);
  const second = await s.context.newPage();
  await open_tasks(second, project);
  // The first tab deletes the task; the second still shows it.
  await card(s.page, "Write the parser").getByRole("button", { name: "Delete task" }).click();
  await expect.poll(async () => (await select("SELECT title FROM tasks")).length).toBe(1);
  expect(await card(second, "Write the parser").count()).toBe(1);
  return { project, second };
}

describe("an edit in a second tab to a task the first tab deleted", () => {
  it.each([
    [
      "a rename",
      async (page: Page) => {
        await card(page, "Write the parser").getByRole("button", { name: "Task title" }).click();
        const field = page.getByRole("textbox", { name: "Task title" });
        await field.fill("Write the lexer");
        await field.press("Enter");
      },
    ],
    ["a new priority", (page: Page) => card(page, "Write the parser").getByRole("combobox", { name: "Priority" }).selectOption("high")],
    ["marking it done", (page: Page) => card(page, "Write the parser").getByRole("checkbox", { name: "Mark done" }).click()],
  ])("%s is refused as deleted meanwhile, and the list is read again without it", async (_name, edit) => {
    const { second } = await prepare();
    await edit(second);
    await second.getByRole("alert").getByText("The task was deleted meanwhile; the change was not saved.").waitFor();
    await card(second, "Write the parser").waitFor({ state: "detached" });
    await card(second, "Ship the docs").waitFor();
    await second.getByRole("tab", { name: "Tasks (1)" }).waitFor();
    expect(await second.getByText("not saved", { exact: true }).count()).toBe(0);
    expect(await select("SELECT title, priority, status FROM tasks")).toEqual([{ title: "Ship the docs", priority: "medium", status: "todo" }]);
    await second.close();
    expect(s.problems).toEqual([]);
  });
});

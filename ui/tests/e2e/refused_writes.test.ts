import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";

// A write the core refuses never stays on screen as if saved: the screen returns to what is
// stored, or, when even the read fails, marks the value as not saved; the message says what
// is true and what to do.

let s: Session;
const DB = "sqlite:tolvane.db";
const TOKEN_KEY = "tolvane:token";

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

let token = "";
beforeEach(async () => {
  await s.page.goto(`${s.core.baseUrl}/ipc`);
  for (const table of ["time_log", "tasks", "projects"]) await execute(`DELETE FROM ${table}`);
  token = await s.page.evaluate((key) => {
    for (const name of Object.keys(localStorage)) if (name !== key) localStorage.removeItem(name);
    return localStorage.getItem(key) ?? "";
  }, TOKEN_KEY);
  s.problems.length = 0;
});

async function prepare() {
  await execute("INSERT INTO projects (name, type, path, phase, one_liner) VALUES ('atlas', 'physical', '/home/me/atlas', 'mvp', 'A map of things')");
  const [{ id: project }] = await select<{ id: number }>("SELECT max(id) AS id FROM projects");
  await execute("INSERT INTO tasks (project_id, title) VALUES ($1, 'Write the parser')", [project]);
  await s.open(`/projects/${project}`);
  await s.page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
  await s.page.getByRole("button", { name: "Task title" }).waitFor();
  return project;
}

async function edit(label: string, value: string | { repeat: string; times: number }) {
  await s.page.getByRole("button", { name: label, exact: true }).click();
  const field = s.page.getByRole("textbox", { name: label, exact: true });
  if (typeof value === "string") await field.fill(value);
  // A huge text is made in the page, as a paste would bring it, not sent through the driver.
  else
    await field.evaluate((element, { repeat, times }) => {
      const input = element as HTMLInputElement;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, repeat.repeat(times));
      input.dispatchEvent(new Event("input", { bubbles: true }));
    }, value);
  await field.press("Enter");
}

const alert = () => s.page.getByRole("alert");
const forget_token = () => s.page.evaluate((key) => localStorage.setItem(key, "0".repeat(64)), TOKEN_KEY);

describe("a refused edit", () => {
  it("too large to send: the one-liner goes back to what is stored, and the message says why", async () => {
    await prepare();
    await edit("One-liner", { repeat: "x", times: 9 * 1024 * 1024 });
    await alert().getByText("This call is larger than 8 MB, the most a call may carry.").waitFor();
    await expect.poll(() => s.page.getByRole("button", { name: "One-liner" }).textContent()).toBe("A map of things");
    expect(await s.page.getByText("not saved", { exact: true }).count()).toBe(0);
    expect(await select("SELECT one_liner FROM projects")).toEqual([{ one_liner: "A map of things" }]);
    // Showing a 9 MB text ahead of its write keeps the page busy for seconds.
  }, 120000);

  it("with a token the program no longer takes: the values are marked as not saved until the page reads what is stored", async () => {
    await prepare();
    await forget_token();
    await edit("Task title", "Write the lexer");
    await alert().getByText(/token is not the one Tolvane was started with/).waitFor();
    await s.page.getByText("not saved", { exact: true }).first().waitFor();
    expect(await alert().textContent()).toContain("marked “not saved”");
    await edit("One-liner", "A map of places");
    await expect.poll(() => s.page.getByText("not saved", { exact: true }).count()).toBe(2);
    expect(await select("SELECT title FROM tasks")).toEqual([{ title: "Write the parser" }]);

    // With the token back, a read shows what is stored and the marks go.
    await s.page.evaluate(([key, value]) => localStorage.setItem(key, value), [TOKEN_KEY, token]);
    await edit("Task title", "Write the lexer first");
    await expect.poll(() => select("SELECT title FROM tasks")).toEqual([{ title: "Write the lexer first" }]);
    // The title's edit went through: its mark goes; the one-liner's stays until it is read.
    await expect.poll(() => s.page.getByText("not saved", { exact: true }).count()).toBe(1);

    // A refused delete leaves the task on screen, marked, with nothing to undo.
    await forget_token();
    await s.page.locator("li[data-task-id]").getByRole("button", { name: "Delete task" }).first().click();
    await alert().getByText(/token is not the one Tolvane was started with/).waitFor();
    await expect.poll(() => s.page.getByText("not saved", { exact: true }).count()).toBe(2);
    expect(await s.page.getByRole("button", { name: "Task title" }).textContent()).toBe("Write the lexer first");
    expect(await s.page.getByRole("button", { name: "Undo" }).count()).toBe(0);
    expect(await select("SELECT title FROM tasks")).toEqual([{ title: "Write the lexer first" }]);

    await s.page.evaluate(([key, value]) => localStorage.setItem(key, value), [TOKEN_KEY, token]);
    await s.page.reload();
    await s.page.getByRole("button", { name: "One-liner" }).waitFor();
    expect(await s.page.getByRole("button", { name: "One-liner" }).textContent()).toBe("A map of things");
    expect(await s.page.getByText("not saved", { exact: true }).count()).toBe(0);
  });
});

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";

// An undo the core could not answer, because it stopped after the delete, is offered until
// the core is back, and then for its while again: the task, its sub-task and its logged
// time come back once the user undoes it then.

let s: Session;
const DB = "sqlite:tolvane.db";

beforeAll(async () => {
  s = await open_session({ keptAddress: true, prepare: privacy_chosen() });
});
afterAll(async () => {
  await s?.close();
});

// Each start of the program has the database to load again (loading a loaded one does nothing).
const call_db = async <T,>(cmd: "select" | "execute", query: string, values: unknown[] = []) => {
  await s.call("plugin:sql|load", { db: DB });
  return s.call<T>(`plugin:sql|${cmd}`, { db: DB, query, values });
};
const execute = (query: string, values: unknown[] = []) => call_db("execute", query, values);
const select = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => call_db<T[]>("select", query, values);
const stored = async () => ({
  tasks: await select("SELECT * FROM tasks ORDER BY id"),
  time_log: await select("SELECT * FROM time_log ORDER BY id"),
});

const card = (title: string) =>
  s.page.locator("li[data-task-id]", { has: s.page.locator("button[aria-label='Task title']", { hasText: new RegExp(`^${title}$`) }) });
const toast = () => s.page.getByRole("status").filter({ hasText: /Deleted|brought back/ });
const UNREACHABLE = "“Write the parser” could not be brought back: Tolvane is not reachable. Check that the program is still running.";

async function core_gone(): Promise<boolean> {
  try {
    await s.call("plugin:sql|select", { db: DB, query: "SELECT 1", values: [] });
    return false;
  } catch {
    return true;
  }
}

describe("an undo while the core is stopped", () => {
  it("stays offered, by button and Ctrl+Z, until the core is back, and then brings the task back", { timeout: 90000 }, async () => {
    await execute("INSERT INTO projects (name, type, path, phase) VALUES ('atlas', 'code', '/home/me/code/atlas', 'mvp')");
    const [{ id: project }] = await select<{ id: number }>("SELECT max(id) AS id FROM projects");
    await execute("INSERT INTO tasks (project_id, title, display_order) VALUES ($1, 'Write the parser', 0), ($1, 'Ship the docs', 1)", [project]);
    const [{ id: parser }] = await select<{ id: number }>("SELECT id FROM tasks WHERE title = 'Write the parser'");
    await execute("INSERT INTO tasks (project_id, parent_task_id, title) VALUES ($1, $2, 'Lexer')", [project, parser]);
    await execute("INSERT INTO time_log (task_id, started_at, ended_at, minutes) VALUES ($1, '2026-12-16T09:00:00.000Z', '2026-12-16T10:30:00.000Z', 90)", [parser]);
    const before = await stored();

    // The page's clock is the test's: its timers run as time passes, and on when told to.
    await s.page.clock.install();
    await s.open(`/projects/${project}`);
    await s.page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
    await card("Write the parser").getByRole("button", { name: "Delete task" }).click();
    await toast().getByText("Deleted “Write the parser” with 1 sub-task and 1h 30m of logged time.").waitFor();
    await expect.poll(async () => (await select("SELECT id FROM tasks")).length).toBe(1);

    s.core.kill("SIGTERM");
    await expect.poll(core_gone, { timeout: 20000 }).toBe(true);
    await toast().getByRole("button", { name: "Undo" }).click();
    await toast().getByText(UNREACHABLE).waitFor();
    // Offered still, well past the while an offer lasts, and Ctrl+Z tries again.
    await s.page.clock.runFor(30000);
    expect(await toast().getByRole("button", { name: "Undo" }).count()).toBe(1);
    await s.page.locator("body").press("Control+z");
    await toast().getByText(UNREACHABLE).waitFor();
    await s.page.clock.runFor(30000);
    expect(await toast().getByRole("button", { name: "Undo" }).count()).toBe(1);

    await s.core.start_again();
    // Once the core answers, the offer is as after the delete, for its while again.
    await expect
      .poll(async () => {
        await s.page.clock.runFor(2000);
        return toast().getByText("Deleted “Write the parser” with 1 sub-task and 1h 30m of logged time.").count();
      })
      .toBe(1);
    await s.page.locator("body").press("Control+z");
    await card("Write the parser").waitFor();
    await expect.poll(stored).toEqual(before);
    await toast().waitFor({ state: "detached" });
  });

  it("offers it again for its while once the core answers, and then lets it go", { timeout: 90000 }, async () => {
    const [{ id: project }] = await select<{ id: number }>("SELECT max(id) AS id FROM projects");
    await s.open(`/projects/${project}`);
    await s.page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
    await card("Ship the docs").getByRole("button", { name: "Delete task" }).click();
    await toast().getByRole("button", { name: "Undo" }).waitFor();
    await expect.poll(async () => (await select("SELECT id FROM tasks WHERE title = 'Ship the docs'")).length).toBe(0);
    s.core.kill("SIGTERM");
    await expect.poll(core_gone, { timeout: 20000 }).toBe(true);
    await toast().getByRole("button", { name: "Undo" }).click();
    await toast().getByText(/^“Ship the docs” could not be brought back: Tolvane is not reachable/).waitFor();
    await s.core.start_again();
    await expect
      .poll(async () => {
        await s.page.clock.runFor(2000);
        return toast().getByText("Deleted “Ship the docs”.").count();
      })
      .toBe(1);
    // The offer's while runs from the core's answer (with the pointer and the focus away
    // from it, which hold it): it ends, and the task stays deleted.
    await s.page.mouse.move(0, 0);
    await s.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await s.page.clock.runFor(9000);
    await toast().waitFor({ state: "detached" });
    expect(await select("SELECT id FROM tasks WHERE title = 'Ship the docs'")).toEqual([]);
  });
});

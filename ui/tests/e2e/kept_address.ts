import type { Page } from "playwright-core";
import { open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";

// A browser host that keeps its address (port and token) from one start to the next, with
// one project, for the tests that stop and start it under an open tab.

export const DB = "sqlite:tolvane.db";
export const BOX = "Add a task and press Enter";

export async function open_kept_address_session(): Promise<Session> {
  const s = await open_session({ keptAddress: true, prepare: privacy_chosen() });
  await s.call("plugin:sql|load", { db: DB });
  await s.call("plugin:sql|execute", {
    db: DB,
    query: "INSERT INTO projects (name, type, path, phase) VALUES ('atlas', 'code', '/home/me/code/atlas', 'mvp')",
    values: [],
  });
  return s;
}

/** The stored task titles; each start of the program has the database to load again
 * (loading a loaded one does nothing). */
export async function task_titles(s: Session): Promise<string[]> {
  await s.call("plugin:sql|load", { db: DB });
  const rows = await s.call<{ title: string }[]>("plugin:sql|select", { db: DB, query: "SELECT title FROM tasks ORDER BY id", values: [] });
  return rows.map((row) => row.title);
}

/** Adds a task from the project's task list, as the user would. */
export async function add_task(page: Page, title: string): Promise<void> {
  const box = page.getByPlaceholder(BOX);
  await box.fill(title);
  await box.press("Enter");
}

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";

// What an open page does around a fault of the core: once the core answers again it reads
// what is stored at once, says no more that Tolvane is not reachable, and keeps an edit that
// was not saved on screen, marked, offering to save it again; and a Stop clicked while the
// core is paused is stored at the click's moment, the pill saying that it waits.

const DB = "sqlite:tolvane.db";
const BEAT_MS = 1000;
const NOT_REACHABLE = "Tolvane is not reachable. Check that the program is still running.";
const NOT_STORED = "What is marked “not saved” is not stored.";

let s: Session;

beforeAll(async () => {
  s = await open_session({ keptAddress: true, prepare: privacy_chosen() });
  await s.context.addInitScript((ms) => {
    window.__tolvane_timer_beat_ms = ms;
  }, BEAT_MS);
  await load();
  await execute("INSERT INTO projects (name, type, path, phase) VALUES ('atlas', 'physical', '/home/me/atlas', 'mvp')");
  await execute("INSERT INTO tasks (project_id, title) VALUES (1, 'Write the parser')");
});
afterAll(async () => {
  await s?.close();
});

// Each start of the program has the database to load again.
const load = () => s.call("plugin:sql|load", { db: DB });
const execute = (query: string, values: unknown[] = []) => s.call("plugin:sql|execute", { db: DB, query, values });
const select = <T = Record<string, unknown>>(query: string, values: unknown[] = []) => s.call<T[]>("plugin:sql|select", { db: DB, query, values });
const marks = (page: Page) => page.getByText("not saved", { exact: true });

async function open_tasks(page: Page) {
  await s.open("/projects/1");
  await page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
  await page.getByRole("button", { name: "Task title" }).first().waitFor();
}

/** Holds the page's calls to the core until the returned function lets them go. */
async function hold_page_calls(page: Page): Promise<() => Promise<void>> {
  let release!: () => void;
  const released = new Promise<void>((done) => (release = done));
  const held = async (route: Route) => {
    await released;
    await route.continue();
  };
  await page.route("**/ipc", held);
  return async () => {
    release();
    await page.unroute("**/ipc", held);
  };
}

describe("the core back after a fault", () => {
  it("reads what is stored at once, clears “not reachable”, and keeps the unsaved edit marked until it is saved again", { timeout: 120000 }, async () => {
    await open_tasks(s.page);
    s.core.kill("SIGKILL");
    await s.page.getByRole("button", { name: "Task title" }).click();
    const field = s.page.getByRole("textbox", { name: "Task title" });
    await field.fill("Write the lexer");
    await field.press("Enter");
    await s.page.getByRole("alert").getByText(NOT_REACHABLE, { exact: false }).waitFor();
    await marks(s.page).waitFor();

    // Back, with a task added meanwhile that the page has not read: the page reads it at
    // once, the tab staying in front and nobody touching it.
    const let_go = await hold_page_calls(s.page);
    await s.core.start_again();
    await load();
    await execute("INSERT INTO tasks (project_id, title) VALUES (1, 'Added while away')");
    await let_go();
    await s.page.getByRole("button", { name: "Task title" }).filter({ hasText: "Added while away" }).waitFor({ timeout: 30000 });
    await s.page.getByRole("status").filter({ hasText: NOT_STORED }).waitFor();
    expect(await s.page.getByText(NOT_REACHABLE).count()).toBe(0);
    // The typed title stays, marked, while the stored one is the old.
    expect(await s.page.getByRole("button", { name: "Task title" }).first().textContent()).toBe("Write the lexer");
    expect(await marks(s.page).count()).toBe(1);
    expect(await select("SELECT title FROM tasks ORDER BY id")).toEqual([{ title: "Write the parser" }, { title: "Added while away" }]);

    await s.page.getByRole("button", { name: "Save again" }).click();
    await expect.poll(() => select("SELECT title FROM tasks ORDER BY id")).toEqual([{ title: "Write the lexer" }, { title: "Added while away" }]);
    await expect.poll(() => marks(s.page).count()).toBe(0);
    expect(await s.page.getByText(NOT_STORED).count()).toBe(0);
    expect(await s.page.getByRole("alert").count()).toBe(0);
  });

  it("stores a stop clicked while the core is paused at the click, and the pill says that it waits", { timeout: 120000 }, async () => {
    await open_tasks(s.page);
    await s.page.locator("li[data-task-id]").first().getByRole("button", { name: "Start timer" }).click();
    const pill = s.page.getByRole("group", { name: "Timer" });
    await pill.getByRole("button", { name: "Stop timer" }).waitFor();
    await expect.poll(() => select("SELECT count(*) AS n FROM time_log WHERE ended_at IS NULL")).toEqual([{ n: 1 }]);

    s.core.kill("SIGSTOP");
    let resumed_at = 0;
    let clicked: [number, number];
    try {
      const before = Date.now();
      await pill.getByRole("button", { name: "Stop timer" }).click();
      clicked = [before, Date.now()];
      await pill.getByText(/^Stopped at .+\. Waiting for Tolvane to store it\.$/).waitFor({ timeout: 30000 });
      // The count stands at the click while the stop waits.
      const shown = await pill.getByRole("button").first().textContent();
      await pill.getByText(/Waiting for Tolvane/).waitFor();
      expect(await pill.getByRole("button").first().textContent()).toBe(shown);
    } finally {
      resumed_at = Date.now();
      s.core.kill("SIGCONT");
    }
    await pill.waitFor({ state: "detached", timeout: 30000 });
    const [entry] = await select<{ ended_at: string }>("SELECT ended_at FROM time_log");
    const ended = Date.parse(entry.ended_at);
    expect(ended).toBeGreaterThanOrEqual(clicked[0]);
    expect(ended).toBeLessThanOrEqual(clicked[1]);
    expect(ended).toBeLessThan(resumed_at);
    expect(await s.page.getByRole("dialog").count()).toBe(0);
  });
});

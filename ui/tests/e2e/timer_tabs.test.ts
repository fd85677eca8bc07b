import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";

// Tabs of the browser host's page share the one timer with the host that keeps it: a reload
// or another tab shows it running instead of asking about a crash, a tab notices within a
// beat when its timer was stopped or discarded elsewhere, and a pause of the host is not
// counted unless the user says so.

const DB = "sqlite:tolvane.db";
const LAST_SEEN_KEY = "tolvane:timer:lastSeen";
// A short beat for these tests; the product's is 15 seconds, which the core still has to answer.
const BEAT_MS = 1000;
const RECOVERY = "A timer was still running";

let s: Session;

beforeAll(async () => {
  s = await open_session({
    prepare: privacy_chosen(),
  });
  await s.context.addInitScript((ms) => {
    window.__tolvane_timer_beat_ms = ms;
  }, BEAT_MS);
  await s.call("plugin:sql|load", { db: DB });
  await execute("INSERT INTO projects (name, type, path, phase) VALUES ('cobalt', 'code', '/home/me/code/cobalt', 'mvp')");
  await execute("INSERT INTO tasks (project_id, title) VALUES (1, 'Write the parser')");
});
afterAll(async () => {
  await s?.close();
});

const execute = (query: string, values: unknown[] = []) => s.call("plugin:sql|execute", { db: DB, query, values });
const entries = () =>
  s.call<{ ended_at: string | null; minutes: number }[]>("plugin:sql|select", {
    db: DB,
    query: "SELECT ended_at, minutes FROM time_log ORDER BY id",
    values: [],
  });
const pill_group = (page: Page) => page.getByRole("group", { name: "Timer" });
const pill = (page: Page) => pill_group(page).getByTitle("Write the parser", { exact: true });
const stop_button = (page: Page) => page.getByRole("button", { name: "Stop timer" });
const stop_in_pill = (page: Page) => pill_group(page).getByRole("button", { name: "Stop timer" });

async function start_timer(page: Page) {
  await page.goto(`${s.core.baseUrl}/projects/1`);
  await page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
  await page.locator("li[data-task-id]", { hasText: "Write the parser" }).getByRole("button", { name: "Start timer" }).click();
  await pill(page).waitFor();
}

/** Shows the running timer with no question asked: the pill and the question are one choice, made together. */
async function shows_running(page: Page) {
  await pill(page).waitFor();
  expect(await page.getByRole("dialog", { name: RECOVERY }).count()).toBe(0);
}

describe("the timer in several tabs of the browser host", () => {
  let second: Page;

  it("shows the timer running after a reload, in a second tab and in a tab opened again, without asking about a crash", async () => {
    await s.page.reload();
    await start_timer(s.page);
    await s.page.reload();
    await shows_running(s.page);
    second = await s.context.newPage();
    await second.goto(`${s.core.baseUrl}/`);
    await shows_running(second);
    // Every tab closed while the host runs on, and one opened again.
    await s.page.close();
    await second.close();
    s.page = await s.context.newPage();
    await s.page.goto(`${s.core.baseUrl}/`);
    await shows_running(s.page);
    second = await s.context.newPage();
    await second.goto(`${s.core.baseUrl}/tasks`);
    await shows_running(second);
  });

  it("notices within a beat when its timer was stopped or discarded in another tab", async () => {
    await stop_in_pill(second).click();
    await pill(second).waitFor({ state: "detached" });
    await s.page.getByText("The timer on Write the parser was stopped elsewhere: 1m recorded.").waitFor();
    expect(await stop_button(s.page).count()).toBe(0);
    expect(await entries()).toEqual([{ ended_at: expect.any(String), minutes: 1 }]);

    // Started again in the first tab, the second learns of it; deleted from under both
    // (as Discard does), both say so.
    await s.page.getByRole("button", { name: "Dismiss" }).click();
    await start_timer(s.page);
    await shows_running(second);
    await execute("DELETE FROM time_log WHERE ended_at IS NULL");
    for (const page of [s.page, second]) {
      await page.getByText("The timer on Write the parser was discarded elsewhere: no time was recorded.").waitFor();
      expect(await stop_button(page).count()).toBe(0);
    }
    await second.close();
  });

  it("does not count a pause of the host (kill -STOP, kill -CONT) unless asked to", { timeout: 120000 }, async () => {
    await start_timer(s.page);
    await expect.poll(() => s.page.evaluate((key) => localStorage.getItem(key), LAST_SEEN_KEY)).not.toBeNull();
    const paused_at = Date.now();
    s.core.kill("SIGSTOP");
    try {
      await s.page
        .getByText("Tolvane is not reachable; the time since its last answer is not counted.")
        .waitFor({ timeout: 60000 });
    } finally {
      s.core.kill("SIGCONT");
    }
    const last_answer = await s.page.evaluate((key) => localStorage.getItem(key), LAST_SEEN_KEY);
    const question = s.page.getByRole("dialog", { name: "Tolvane did not answer for a while" });
    await question.waitFor();
    expect(await question.textContent()).toMatch(
      /Your timer on Write the parser kept running while Tolvane did not answer for [^.]+\. What should we do with that time\?/,
    );
    await question.getByRole("button", { name: /^Stop at last-seen/ }).click();
    await question.waitFor({ state: "detached" });
    const stopped = (await entries()).at(-1)!;
    expect(stopped.ended_at).toBe(last_answer);
    expect(Date.parse(stopped.ended_at!)).toBeLessThanOrEqual(paused_at);
    expect(await stop_button(s.page).count()).toBe(0);
  });
});

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";

// A browser tab outlives the host it talks to. Once the host is killed, the timer's
// heartbeat must stay at the last beat the core answered, so that the next start's
// "Stop at last-seen" does not count the time Tolvane was down as work.

const DB = "sqlite:tolvane.db";
const LAST_SEEN_KEY = "tolvane:timer:lastSeen";
const BEAT_MS = 15000;

let s: Session;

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
const last_seen = () => s.page.evaluate((key) => localStorage.getItem(key), LAST_SEEN_KEY);

describe("the timer's heartbeat in the browser host", () => {
  it("stops advancing when the host is killed, and the pill says Tolvane is not reachable", async () => {
    await execute("INSERT INTO projects (name, type, path, phase) VALUES ('cobalt', 'code', '/home/me/code/cobalt', 'mvp')");
    await execute("INSERT INTO tasks (project_id, title) VALUES (1, 'Write the parser')");
    // The page's clock is the test's: a beat comes when the test moves time on.
    await s.page.clock.install();
    await s.open("/projects/1");
    await s.page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
    await s.page.locator("li[data-task-id]", { hasText: "Write the parser" }).getByRole("button", { name: "Start timer" }).click();
    const pill = s.page.getByRole("group", { name: "Timer" }).getByTitle("Write the parser", { exact: true });
    await pill.waitFor();
    await expect.poll(last_seen).not.toBeNull();

    // While the host answers, each beat moves the heartbeat on.
    const first = (await last_seen())!;
    await s.page.clock.runFor(BEAT_MS);
    await expect.poll(last_seen).not.toBe(first);
    const confirmed = (await last_seen())!;
    expect(Date.parse(confirmed) - Date.parse(first)).toBe(BEAT_MS);

    s.core.kill("SIGKILL");
    await s.page.clock.runFor(BEAT_MS);
    await s.page.getByText("Tolvane is not reachable; the time since its last answer is not counted.").waitFor();
    // Hiding and showing the tab, and more beats, write nothing either.
    await s.page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    await s.page.clock.runFor(4 * BEAT_MS);
    expect(await last_seen()).toBe(confirmed);
    // The pill stops at the last answer instead of counting on.
    const shown = await pill.textContent();
    await s.page.clock.runFor(BEAT_MS);
    expect(await pill.textContent()).toBe(shown);
  });
});

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { rmSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import type { Session } from "./browser";
import { add_task, BOX, open_kept_address_session, task_titles } from "./kept_address";

// The browser host keeps its address, token included, from one start to the next: a tab
// left open across a restart goes on working, and so does a tab opened from it; a tab given
// the address a later start printed takes its token.


let s: Session;

beforeAll(async () => {
  s = await open_kept_address_session();
});
afterAll(async () => {
  await s?.close();
});

const titles = () => task_titles(s);

async function open_tasks_tab(page: Page) {
  await page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
  await page.getByPlaceholder(BOX).waitFor();
}

describe("a restart of the browser host", () => {
  it("keeps an open tab and a tab opened from it working, and a tab takes a newly printed address", { timeout: 60000 }, async () => {
    const first_url = s.core.url;
    await s.open("/projects/1");
    await open_tasks_tab(s.page);
    await add_task(s.page, "Before the restart");
    await expect.poll(titles).toEqual(["Before the restart"]);

    // A link opened in a new tab carries no fragment: the tab finds the token all the same.
    const [second] = await Promise.all([
      s.context.waitForEvent("page"),
      s.page.getByRole("link", { name: "All tasks" }).click({ button: "middle" }),
    ]);
    await second.getByText("Before the restart").waitFor();

    // The restart "Restart and restore" asks for: the same address, the same token.
    void s.call("restart_app").catch(() => undefined);
    await s.core.next_address();
    expect(s.core.url).toBe(first_url);
    await add_task(s.page, "After the restart");
    await expect.poll(titles).toEqual(["Before the restart", "After the restart"]);
    await second.reload();
    await second.getByText("After the restart").waitFor();

    // A start with a new token (its file gone): the open tab is refused and says why.
    s.core.kill("SIGTERM");
    rmSync(join(s.core.configDir, "serve-token"));
    await s.core.start_again();
    expect(new URL(s.core.url).origin).toBe(new URL(first_url).origin);
    expect(s.core.url).not.toBe(first_url);
    await add_task(s.page, "With the new address");
    await s.page
      .getByText(
        "Could not add task: This page is not allowed to talk to Tolvane: its token is not the one Tolvane was started with. Open the address the program printed last, in this tab or a new one.",
      )
      .waitFor();

    // The printed address pasted into the tab changes only its fragment; the tab takes it
    // and leaves no token in its address.
    await s.page.getByRole("link", { name: "Tolvane home" }).click();
    await s.page.waitForURL((url) => url.pathname === "/");
    await s.page.goto(s.core.url);
    await s.page.waitForURL((url) => url.hash === "");
    expect(s.page.url()).toBe(`${s.core.baseUrl}/`);
    await s.page.getByRole("article", { name: "atlas project" }).getByRole("link", { name: "atlas", exact: true }).click();
    await open_tasks_tab(s.page);
    await add_task(s.page, "With the new address");
    await expect.poll(titles).toEqual(["Before the restart", "After the restart", "With the new address"]);
    // The other tab shares it.
    await second.reload();
    await second.getByText("With the new address").waitFor();
  });
});

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { rmSync } from "node:fs";
import { after_next_frame, open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";
import { make_project_folder, write_files } from "../support/git_repo";

// The project page in Chromium against the real program, on a real repository: its four
// tabs keep their state, the address picks a task, a program that does not answer is said
// not to, and a failed write is reported under the header on every tab and survives the
// reload that follows it.

const DB = "sqlite:tolvane.db";
let s: Session;
let repo: string;
let project_id: number;
let task_ids: number[] = [];

const execute = (query: string, values: unknown[] = []) =>
  s.call<{ last_insert_id: number }>("plugin:sql|execute", { db: DB, query, values });
const select = <T>(query: string, values: unknown[] = []) => s.call<T[]>("plugin:sql|select", { db: DB, query, values });
type Box = { x: number; y: number; width: number; height: number };
const tab = (name: string | RegExp) => s.page.getByRole("tablist", { name: "Project sections" }).getByRole("tab", { name });

beforeAll(async () => {
  repo = make_project_folder({ "README.md": "# Orbit\n", "src/app.ts": "export const app = 1;\n" }, ["Start", "Add the app"]);
  write_files(repo, { "src/app.ts": "export const app = 2;\n" });
  s = await open_session({
    prepare: privacy_chosen(),
  });
  await s.call("plugin:sql|load", { db: DB });
  project_id = (
    await execute("INSERT INTO projects (name, type, path, phase, current_focus) VALUES ($1, 'code', $2, 'mvp', $3)", [
      "Orbit",
      repo,
      "Ship the app",
    ])
  ).last_insert_id;
  task_ids = [];
  for (const [index, title] of ["Write the parser", "Fix the build", "Document the API", "Old chore"].entries()) {
    const status = index === 3 ? "done" : "todo";
    task_ids.push(
      (await execute("INSERT INTO tasks (project_id, title, status, display_order) VALUES ($1, $2, $3, $4)", [project_id, title, status, index]))
        .last_insert_id,
    );
  }
});
afterAll(async () => {
  await s?.close();
  if (repo) rmSync(repo, { recursive: true, force: true });
});

describe("the project page", () => {
  it("opens on the Overview and keeps every tab's state across tab changes", async () => {
    await s.open(`/projects/${project_id}`);
    await s.page.getByRole("heading", { name: "Your next 3 actions" }).waitFor();
    expect(await tab("Overview").getAttribute("aria-selected")).toBe("true");
    expect(await tab("Tasks (4)").count()).toBe(1);
    await s.page.getByText("Files checked").first().waitFor();
    expect(await s.page.getByRole("button", { name: "Check files" }).count()).toBe(0);

    await s.page.getByText("Leave a handoff note").click();
    await s.page.getByLabel("Leave a note for next time").fill("Stopped at the parser");
    await tab(/^Tasks/).click();
    await s.page.locator("li[data-task-id]", { hasText: "Fix the build" }).waitFor();
    await tab("Overview").click();
    expect(await s.page.getByLabel("Leave a note for next time").inputValue()).toBe("Stopped at the parser");
  }, 60_000);

  it("offers Check files off the Overview and lists the commits in Project details", async () => {
    await s.open(`/projects/${project_id}`);
    await tab(/^Tasks/).click();
    await s.page.getByRole("button", { name: "Check files" }).click();
    await s.page.getByText(/^Files checked at .+\. Proposed steps are reviewed separately\.$/).waitFor();
    await tab("Project details").click();
    await s.page.getByRole("button", { name: "Activity (commits)" }).click();
    await s.page.locator("#project-details").getByText("Add the app").waitFor();
    expect(s.problems).toEqual([]);
  }, 60_000);

  it("?task= opens the Tasks tab on that task, even a done one; task=0 does not", async () => {
    await s.open(`/projects/${project_id}?task=${task_ids[3]}`);
    await s.page.locator(`li[data-task-id="${task_ids[3]}"]`).waitFor();
    expect(await tab(/^Tasks/).getAttribute("aria-selected")).toBe("true");
    await s.open(`/projects/${project_id}?task=0`);
    await s.page.getByRole("heading", { name: "Your next 3 actions" }).waitFor();
    expect(await tab("Overview").getAttribute("aria-selected")).toBe("true");
  }, 60_000);

  it("keeps only the cards near the viewport of a long task list, and ?task= brings a task far down into view", async () => {
    const long_id = (
      await execute("INSERT INTO projects (name, type, path, phase) VALUES ('Long list', 'code', $1, 'mvp')", [repo])
    ).last_insert_id;
    await execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) " +
        "INSERT INTO tasks (project_id, title, display_order) SELECT $1, 'Long task ' || i, i FROM n",
      [long_id],
    );
    const [{ id: last }] = await select<{ id: number }>("SELECT max(id) AS id FROM tasks WHERE project_id = $1", [long_id]);
    try {
      await s.open(`/projects/${long_id}?task=${last}`);
      const card = s.page.locator(`li[data-task-id="${last}"]`);
      await card.waitFor();
      await s.page.waitForFunction((id) => document.activeElement?.getAttribute("data-task-id") === String(id), last);
      expect(await card.isVisible()).toBe(true);
      expect(await s.page.locator("#project-tasks li[data-task-id]").count()).toBeLessThan(60);
      expect(s.problems).toEqual([]);
    } finally {
      await execute("DELETE FROM projects WHERE id = $1", [long_id]);
    }
  }, 60_000);

  it("leaves /projects/abc for the workspace", async () => {
    await s.open("/projects/abc");
    await s.page.waitForURL((url) => url.pathname === "/");
  });

  it("says when the program does not answer, instead of loading for ever, and Retry loads the page once it does", async () => {
    // The page's script is fetched first; then the page is left and opened again while the
    // program is stopped.
    await s.open("/");
    const card_link = s.page.getByRole("link", { name: "Orbit" }).first();
    await card_link.click();
    await s.page.getByRole("heading", { name: "Your next 3 actions" }).waitFor();
    await s.page.goBack();
    await card_link.waitFor();
    s.core.kill("SIGSTOP");
    try {
      await card_link.click();
      await s.page.getByText("Loading…").waitFor();
      const alert = s.page.getByRole("alert").filter({ hasText: "Tolvane is not answering." });
      await alert.waitFor({ timeout: 20_000 });
      expect(await alert.textContent()).toBe(
        "Tolvane is not answering.The project has not loaded in 10 seconds. Check that the program is still running, then retry.",
      );
      await s.page.getByRole("button", { name: "Retry" }).click();
      await s.page.getByText("Loading…").waitFor();
      expect(await alert.count()).toBe(0);
    } finally {
      s.core.kill("SIGCONT");
    }
    await s.page.getByRole("heading", { name: "Your next 3 actions" }).waitFor();
    expect(await s.page.getByText("Tolvane is not answering.").count()).toBe(0);
  }, 60_000);

  it("keeps a failed field write's message through the reload and shows it on every tab", async () => {
    await execute(
      "CREATE TRIGGER refuse_focus BEFORE UPDATE OF current_focus ON projects BEGIN SELECT RAISE(ABORT, 'focus writes are refused here'); END",
    );
    try {
      await s.open(`/projects/${project_id}`);
      await tab("Project details").click();
      await s.page.getByRole("button", { name: "Current focus" }).click();
      await s.page.getByRole("textbox", { name: "Current focus" }).fill("A new focus");
      await s.page.keyboard.press("Enter");
      const alert = s.page.getByRole("alert").filter({ hasText: "focus writes are refused here" });
      await alert.waitFor();
      // The reload shows what is stored, and the message stays.
      await s.page.getByRole("button", { name: "Current focus" }).filter({ hasText: "Ship the app" }).waitFor();
      await after_next_frame(s.page);
      expect(await alert.count()).toBe(1);
      for (const name of ["Overview", /^Tasks/, "Assistant activity"]) {
        await tab(name).click();
        expect(await alert.isVisible()).toBe(true);
      }
      expect(await select<{ current_focus: string }>("SELECT current_focus FROM projects WHERE id = $1", [project_id])).toEqual([
        { current_focus: "Ship the app" },
      ]);
    } finally {
      await execute("DROP TRIGGER IF EXISTS refuse_focus");
    }
  }, 60_000);

  it("shows a renamed task on its card and in the queue, and stores the checkpoint with the new title", async () => {
    const checkpoint_tasks = async () => {
      const rows = await select<{ tasks_json: string }>("SELECT tasks_json FROM project_session_state WHERE project_id = $1", [project_id]);
      return rows.length ? (JSON.parse(rows[0].tasks_json) as { id: number; title: string; status: string }[]) : [];
    };
    await s.open(`/projects/${project_id}`);
    const queue = s.page.getByRole("region", { name: "Next action queue" });
    await queue.getByText("Write the parser", { exact: true }).waitFor();
    await expect.poll(checkpoint_tasks, { timeout: 20_000 }).toContainEqual({ id: task_ids[0], title: "Write the parser", status: "todo" });

    await tab(/^Tasks/).click();
    const card = s.page.locator(`li[data-task-id="${task_ids[0]}"]`);
    await card.getByRole("button", { name: "Task title" }).click();
    await card.getByRole("textbox", { name: "Task title" }).fill("Write the new parser");
    await s.page.keyboard.press("Enter");
    await card.getByRole("button", { name: "Task title" }).filter({ hasText: "Write the new parser" }).waitFor();
    // The other cards and the tab's count stay as they were.
    await s.page.locator("li[data-task-id]", { hasText: "Fix the build" }).waitFor();
    expect(await tab("Tasks (4)").count()).toBe(1);

    await expect
      .poll(checkpoint_tasks, { timeout: 10_000 })
      .toEqual([
        { id: task_ids[0], title: "Write the new parser", status: "todo" },
        { id: task_ids[1], title: "Fix the build", status: "todo" },
        { id: task_ids[2], title: "Document the API", status: "todo" },
        { id: task_ids[3], title: "Old chore", status: "done" },
      ]);
    expect(await select<{ title: string }>("SELECT title FROM tasks WHERE id = $1", [task_ids[0]])).toEqual([{ title: "Write the new parser" }]);
    await tab("Overview").click();
    await queue.getByText("Write the new parser", { exact: true }).waitFor();
    expect(await queue.getByText("Write the parser", { exact: true }).count()).toBe(0);
    expect(s.problems).toEqual([]);
  }, 60_000);

  it("in a short window beside a running timer, keeps the header's name, live-link chips and actions whole and apart on every tab", async () => {
    // A long one-liner and a timer on a long title, whose pill takes the most room.
    await execute("UPDATE projects SET one_liner = $1 WHERE id = $2", ["Offline-first trail maps for hikers, with tiles cached per region.", project_id]);
    const long_task = (
      await execute("INSERT INTO tasks (project_id, title, display_order) VALUES ($1, $2, 9)", [project_id, "Keep the cached map tiles across every app update"])
    ).last_insert_id;
    // Started in this run of the program: the page shows it running.
    await execute("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [long_task, new Date().toISOString()]);
    await s.page.setViewportSize({ width: 800, height: 500 });
    try {
      await s.open(`/projects/${project_id}`);
      await s.page.getByRole("button", { name: "Stop timer" }).first().waitFor();
      const header = s.page.locator("main header.sticky");
      const box = async (part: ReturnType<typeof header.getByRole>) => (await part.boundingBox())!;
      const apart = (a: Box, b: Box) => a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
      // The Overview has one action in the header; the other tabs add Check files.
      for (const name of ["Overview", /^Tasks/]) {
        await tab(name).click();
        const parts = [
          header.getByRole("button", { name: "Project name" }),
          header.getByRole("button", { name: "One-liner" }),
          header.getByRole("button", { name: "add live url" }),
          header.getByRole("button", { name: "detect from code" }),
          header.getByRole("button", { name: "Back" }),
          header.getByRole("button", { name: "Open in VS Code" }),
        ];
        if (name !== "Overview") parts.push(header.getByRole("button", { name: "Check files" }));
        const boxes: Box[] = [];
        for (const part of parts) boxes.push(await box(part));
        const overlaps = boxes.flatMap((a, i) => boxes.slice(i + 1).filter((b) => !apart(a, b)).map(() => i));
        expect(overlaps).toEqual([]);
        // The name and each chip show their whole text on one line; the one-liner keeps room to be read.
        for (const part of parts.slice(0, 4).filter((_, i) => i !== 1)) {
          expect(await part.evaluate((el) => el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight)).toBe(true);
        }
        expect(boxes[1].width).toBeGreaterThanOrEqual(128);
        // The buttons show only their icons here, so the header stays two short lines high.
        expect((await header.boundingBox())!.height).toBeLessThanOrEqual(80);
      }
    } finally {
      await s.page.setViewportSize({ width: 1200, height: 800 });
      await execute("DELETE FROM time_log WHERE ended_at IS NULL");
    }
  }, 60_000);

  it("in a short, narrow window beside a running timer, keeps the header's actions at its right end until the page scrolls under the pill", async () => {
    const task = (await execute("INSERT INTO tasks (project_id, title, display_order) VALUES ($1, $2, 10)", [project_id, "Trace the coast"])).last_insert_id;
    await execute("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [task, new Date(Date.now() - 60000).toISOString()]);
    await s.page.setViewportSize({ width: 800, height: 500 });
    try {
      for (const [path, action] of [
        [`/projects/${project_id}`, "Open in VS Code"],
        ["/", "Add Project"],
      ]) {
        await s.open(path);
        const keep = s.page.getByRole("button", { name: "Keep running" });
        const pill = s.page.getByRole("button", { name: "Stop timer" });
        await keep.or(pill).first().waitFor();
        if (await keep.isVisible()) await keep.click();
        await pill.waitFor();
        const header = s.page.locator("main header.sticky");
        const button = header.getByRole("button", { name: action, exact: true });
        await button.waitFor();
        // At the top the navigation bar holds the pill, so the header's last action ends
        // at the header's own padding, not halfway across.
        const [row, ends] = [(await header.locator("> div").boundingBox())!, (await button.boundingBox())!];
        expect(row.x + row.width - (ends.x + ends.width)).toBeLessThanOrEqual(24 + 2);
        // Scrolled, the header sticks under the pill and its actions move clear of it.
        await s.page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
        await expect.poll(async () => (await header.boundingBox())!.y).toBe(0);
        const timer = s.page.getByRole("group", { name: "Timer" });
        await expect
          .poll(async () => {
            const [a, b] = [(await button.boundingBox())!, (await timer.boundingBox())!];
            return a.x + a.width <= b.x || a.y >= b.y + b.height;
          })
          .toBe(true);
      }
    } finally {
      await s.page.setViewportSize({ width: 1200, height: 800 });
      await execute("DELETE FROM time_log WHERE ended_at IS NULL");
    }
  }, 60_000);
});

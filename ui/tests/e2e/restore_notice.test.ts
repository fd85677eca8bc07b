import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { start_core, type CoreProcess } from "../core_process";
import { call_core, open_session, type Session } from "./browser";

// A staged restore applied by the program's own start, and what the first screen then says.

const DB = "sqlite:tolvane.db";
const PRIVACY = '{"assistant_history":false,"ai_requests":false,"welcome_seen":true}';

const add_project = (core: CoreProcess, name: string) =>
  call_core(core, "plugin:sql|execute", {
    db: DB,
    query: "INSERT INTO projects (name, type, path, phase) VALUES ($1, 'code', $2, 'ideation')",
    values: [name, `/home/me/${name}`],
  });

let s: Session;
let files: string;
const backup = () => join(files, "chosen-backup.sqlite");

beforeAll(async () => {
  files = mkdtempSync(join(tmpdir(), "tolvane-e2e-restore-"));
  // A first run: the backup holds "Restored project"; the newer work follows it, and the
  // backup is staged for the next start.
  const first = await start_core({
    prepare: (dir) => {
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, "privacy.json"), PRIVACY);
    },
  });
  let staged: Record<string, Buffer>;
  try {
    await call_core(first, "plugin:sql|load", { db: DB });
    await add_project(first, "Restored project");
    await call_core(first, "backup_data", { destination: backup() });
    await add_project(first, "Newer work");
    await call_core(first, "backup_data", { destination: join(files, "live.sqlite") });
    await call_core(first, "stage_restore", { source: backup() });
    staged = {
      "tolvane.db": readFileSync(join(files, "live.sqlite")),
      "pending-restore.sqlite": readFileSync(join(first.configDir, "pending-restore.sqlite")),
      "pending-restore.source": readFileSync(join(first.configDir, "pending-restore.source")),
      "privacy.json": Buffer.from(PRIVACY),
    };
  } finally {
    await first.stop();
  }
  // The next start, in a configuration folder holding the same files, applies the restore.
  s = await open_session({
    prepare: (dir) => {
      mkdirSync(dir, { recursive: true });
      for (const [name, bytes] of Object.entries(staged)) writeFileSync(join(dir, name), bytes, { mode: 0o600 });
    },
  });
});
afterAll(async () => {
  await s?.close();
  rmSync(files, { recursive: true, force: true });
});

describe("after a start that applied a staged restore", () => {
  it("names the restored backup and the copy of the previous data on the first screen, until dismissed", async () => {
    const notice = s.page.getByRole("region", { name: "Restore applied" });
    await notice.waitFor();
    const copies = readdirSync(join(s.core.configDir, "backups")).filter((name) => name.startsWith("before-restore-"));
    expect(copies).toHaveLength(1);
    const previous = join(s.core.configDir, "backups", copies[0]);
    expect(await notice.getByRole("status").textContent()).toBe(
      `Your data was restored from the backup ${backup()} when Tolvane started. ` +
        `A copy of your data from before the restore is kept in ${previous}.`,
    );
    // The restore really replaced the newer work; the copy still holds it.
    const names = await s.call<{ name: string }[]>("plugin:sql|select", {
      db: DB,
      query: "SELECT name FROM projects ORDER BY id",
      values: [],
    });
    expect(names.map((row) => row.name)).toEqual(["Restored project"]);

    await notice.getByRole("button", { name: "Dismiss" }).focus();
    await s.page.keyboard.press("Enter");
    await expect.poll(() => notice.count()).toBe(0);
    // Another page of the same window does not bring it back.
    await s.open("/settings");
    await s.page.getByRole("region", { name: "Your data" }).getByText("Automatic recovery copies").waitFor();
    expect(await notice.count()).toBe(0);
  });

  it("keeps its text and Dismiss clear of a running timer's pill", async () => {
    const execute = (query: string, values: unknown[]) => s.call<{ last_insert_id: number }>("plugin:sql|execute", { db: DB, query, values });
    const [{ id: project }] = await s.call<{ id: number }[]>("plugin:sql|select", { db: DB, query: "SELECT id FROM projects", values: [] });
    const task = (await execute("INSERT INTO tasks (project_id, title) VALUES ($1, $2)", [project, "Check the restored tasks against the old list"]))
      .last_insert_id;
    await execute("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [task, new Date(Date.now() - 10 * 60000).toISOString()]);
    // The same window shows the notice again once it forgets the dismissal; the pill floats
    // over the top of the page beside the sidebar.
    await s.page.setViewportSize({ width: 1200, height: 800 });
    await s.page.evaluate(() => sessionStorage.removeItem("tolvane:restore-notice-dismissed"));
    await s.page.reload();
    await s.page.getByRole("button", { name: "Keep running" }).click();
    const notice = s.page.getByRole("region", { name: "Restore applied" });
    await notice.waitFor();
    const pill = s.page.locator("div.fixed", { has: s.page.getByRole("button", { name: "Stop timer" }) });
    // The pill and the notice settle their layout once the timer's first tick and the
    // fonts are drawn; the check waits for that rather than measuring the first frame.
    const clear = async () => {
      const around = (await pill.boundingBox())!;
      for (const part of [notice.getByRole("status"), notice.getByRole("button", { name: "Dismiss" })]) {
        const box = (await part.boundingBox())!;
        if (!(box.x + box.width <= around.x || box.y >= around.y + around.height)) return false;
      }
      return true;
    };
    await expect.poll(clear, { timeout: 10_000 }).toBe(true);
  });
});

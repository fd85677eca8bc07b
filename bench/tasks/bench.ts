// Times the time-log, statistics, portfolio and open-task statements of the front end's
// data layer through the browser host's plugin:sql|select against the sqlite3 command on
// the same file, the batched time-log read against one read per task, and the all-tasks
// page in Chromium with 12,000 open tasks. Run through bench/tasks/run.
import { execFileSync, spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { start_core } from "../../ui/tests/core_process";
import { configure_bridge, invoke } from "../../ui/bridge/bridge";
import { DATABASE_URL } from "../../ui/data/database";
import { call_body_text } from "../call_body";
import {
  discard_time_entry,
  get_running_timer,
  list_project_time_entries,
  list_time_entries,
  start_time_entry,
  stop_time_entry,
} from "../../ui/data/time_log";
import {
  get_calibration,
  get_daily_minutes,
  get_global_calibration,
  get_portfolio_summary,
  get_project_stats,
  list_open_tasks,
} from "../../ui/data/stats";

const ui = resolve(import.meta.dirname, "../../ui");
const { chromium } = createRequire(join(ui, "package.json"))("playwright-core") as typeof import("playwright-core");

const RUNS = Number(process.env.RUNS ?? 15);
// Page loads and rounds of sort switches in Chromium.
const PAGE_RUNS = Number(process.env.PAGE_RUNS ?? 5);
const REPEAT = 5;
const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value: number) => `${value.toFixed(2)} ms`;
const ratio = (a: number, b: number) => `${(a / b).toFixed(2)}×`;

// The data: 200 projects, 20,000 tasks (12,000 open; project 1 has 500, all with time),
// 100,000 finished time entries over the last 60 days, 50,000 activity rows.
const FILL = `
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO projects (name, type, path, phase, one_liner, color, created_at, last_opened_at)
SELECT 'Project ' || printf('%03d', i),
       CASE i % 4 WHEN 2 THEN 'hybrid' WHEN 3 THEN 'content' ELSE 'code' END,
       '/home/me/code/project-' || i,
       CASE i % 6 WHEN 0 THEN 'ideation' WHEN 1 THEN 'prototype' WHEN 2 THEN 'mvp' WHEN 3 THEN 'launched' WHEN 4 THEN 'maintenance' ELSE 'dormant' END,
       'What project ' || i || ' is about',
       CASE WHEN i % 3 = 0 THEN '#0ea5e9' END,
       datetime('now', '-' || (i % 400) || ' days'),
       CASE WHEN i % 5 <> 0 THEN datetime('now', '-' || (i % 90) || ' days') END
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO tasks (project_id, parent_task_id, title, description, status, priority, estimated_bucket,
                   estimated_minutes, due_date, display_order, completed_at)
SELECT CASE WHEN i <= 500 THEN 1 ELSE 2 + ((i - 501) % 199) END,
       CASE WHEN i > 700 AND i % 7 = 0 THEN i - 199 END,
       'Task ' || i || ' of its project',
       CASE WHEN i % 2 = 0 THEN 'What task ' || i || ' needs, in a sentence of ordinary length.' END,
       CASE i % 10 WHEN 0 THEN 'todo' WHEN 1 THEN 'todo' WHEN 2 THEN 'in_progress' WHEN 3 THEN 'blocked' WHEN 4 THEN 'todo'
                   WHEN 5 THEN 'in_progress' WHEN 9 THEN 'abandoned' ELSE 'done' END,
       CASE i % 3 WHEN 0 THEN 'low' WHEN 1 THEN 'medium' ELSE 'high' END,
       CASE i % 6 WHEN 1 THEN 'under_1hr' WHEN 2 THEN 'half_day' WHEN 3 THEN 'full_day' WHEN 4 THEN 'multi_day' WHEN 5 THEN 'multi_week' END,
       CASE WHEN i % 11 = 0 THEN 15 + i % 300 END,
       CASE WHEN i % 4 = 0 THEN date('now', ((i % 60) - 20) || ' days') END,
       i,
       CASE WHEN i % 10 IN (6, 7, 8) THEN strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || (i % 30) || ' days') END
FROM n;
WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 100000),
  e(k, task, start, minutes) AS (
    SELECT k,
           CASE WHEN k <= 5000 THEN 1 + (k - 1) % 500 ELSE 501 + (k * 7919) % 19500 END,
           julianday('now', '-' || (k % 60) || ' days', '-' || (k % 600) || ' minutes'),
           5 + k % 120
    FROM n)
INSERT INTO time_log (task_id, started_at, ended_at, minutes, note)
SELECT task, strftime('%Y-%m-%dT%H:%M:%fZ', start), strftime('%Y-%m-%dT%H:%M:%fZ', start + minutes / 1440.0), minutes,
       CASE WHEN k % 3 = 0 THEN 'Worked on it' END
FROM e;
WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 50000)
INSERT INTO activity_log (project_id, timestamp, source, content)
SELECT 1 + k % 200, datetime('now', '-' || (k % 2000) || ' hours'), CASE k % 3 WHEN 0 THEN 'git' WHEN 1 THEN 'manual' ELSE 'ai' END,
       'Activity ' || k
FROM n;
COMMIT;
`;

interface Statement {
  by: string;
  query: string;
  values: unknown[];
}

function sql_literal(value: unknown): string {
  if (value === null || value === undefined) return "NULL";
  if (typeof value === "number") return String(value);
  if (typeof value === "boolean") return value ? "1" : "0";
  return `'${String(value).replace(/'/g, "''")}'`;
}

// One sqlite3 process per run, its output thrown away, timed from outside: the figure
// includes its start-up, which is measured alone and taken off.
function time_sqlite(database: string, script: string): number {
  const started = process.hrtime.bigint();
  const result = spawnSync("sqlite3", ["-json", database], { input: script, stdio: ["pipe", "ignore", "pipe"] });
  const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
  if (result.status !== 0) throw new Error(`sqlite3 failed: ${result.stderr.toString()}`);
  return elapsed;
}

async function main() {
  const core = await start_core();
  const database = join(core.configDir, "tolvane.db");
  try {
    configure_bridge({ baseUrl: core.baseUrl, token: core.token });
    // Loading the database through the program applies its migrations.
    await invoke("plugin:sql|load", { db: DATABASE_URL });
    const fill_started = Date.now();
    execFileSync("sqlite3", ["-cmd", ".timeout 10000", database], { input: FILL });
    console.log(`database: 200 projects, 20,000 tasks, 100,000 time entries, 50,000 activity rows (filled in ${((Date.now() - fill_started) / 1000).toFixed(1)} s)`);

    // Every select the data layer sends is kept, with the function that sent it.
    const statements: Statement[] = [];
    let current = "";
    const real_fetch = globalThis.fetch;
    globalThis.fetch = async (input, init) => {
      const text = call_body_text(init?.body);
      const body = text === null ? null : (JSON.parse(text) as { cmd: string; args: { query?: string; values?: unknown[] } });
      if (body?.cmd === "plugin:sql|select" && current && !statements.some((s) => s.query === body.args.query && s.by === current)) {
        statements.push({ by: current, query: body.args.query!, values: body.args.values ?? [] });
      }
      return real_fetch(input, init);
    };
    const record = async <T,>(by: string, run: () => Promise<T>) => {
      current = by;
      try {
        return await run();
      } finally {
        current = "";
      }
    };
    const first_task = 1;
    await record("start_time_entry", () => start_time_entry(first_task));
    await record("get_running_timer", () => get_running_timer());
    await record("list_time_entries", () => list_time_entries(first_task));
    await record("list_project_time_entries", () => list_project_time_entries(1));
    await record("get_project_stats", () => get_project_stats(2));
    await record("get_daily_minutes", () => get_daily_minutes(2));
    await record("get_calibration", () => get_calibration(2));
    await record("get_global_calibration", () => get_global_calibration());
    await record("get_portfolio_summary", () => get_portfolio_summary());
    const open = await record("list_open_tasks", () => list_open_tasks());
    await record("stop_time_entry (newest running)", () => stop_time_entry(null, new Date().toISOString()));
    const again = await start_time_entry(first_task);
    await record("stop_time_entry (by id)", () => stop_time_entry(again.id));
    globalThis.fetch = real_fetch;
    if (statements.length === 0) throw new Error("no select of the data layer was seen, so there is nothing to time");
    // A timer runs while the statements are timed, as it would while the user works.
    const timed = await start_time_entry(first_task);

    const startup = median(Array.from({ length: RUNS }, () => time_sqlite(database, "SELECT 1;")));
    console.log(`\nsqlite3 start-up alone (median of ${RUNS}): ${ms(startup)}; ${open.length} open tasks`);
    console.log(`\n${"statement (issued by)".padEnd(46)} ${"rows".padStart(7)} ${"bridge".padStart(11)} ${"sqlite3".padStart(11)} ${"ratio".padStart(7)}`);
    let worst = 0;
    for (const statement of statements) {
      const send = () =>
        real_fetch(`${core.baseUrl}/ipc`, {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Tolvane-Token": core.token },
          body: JSON.stringify({ cmd: "plugin:sql|select", args: { db: DATABASE_URL, query: statement.query, values: statement.values } }),
        }).then((response) => response.text());
      // A kept-alive connection the host has closed meanwhile is opened again once.
      const call = () => send().catch(send);
      const first = JSON.parse(await call()) as { ok: unknown[] };
      await call();
      const bridge: number[] = [];
      for (let i = 0; i < RUNS; i += 1) {
        const started = performance.now();
        await call();
        bridge.push(performance.now() - started);
      }
      const params = statement.values.map((value, i) => `.param set $${i + 1} "${sql_literal(value).replace(/"/g, '\\"')}"`).join("\n");
      // The statement REPEAT times in one process, so that the start-up's own jitter is
      // spread over the repetitions.
      const script = `${params}\n${`${statement.query};\n`.repeat(REPEAT)}`;
      time_sqlite(database, script);
      const sqlite = Math.max(0.01, median(Array.from({ length: RUNS }, () => (time_sqlite(database, script) - startup) / REPEAT)));
      const bridge_ms = median(bridge);
      worst = Math.max(worst, bridge_ms / sqlite);
      const label = `${statement.query.slice(0, 28).replace(/\s+/g, " ")}… (${statement.by})`;
      console.log(`${label.slice(0, 46).padEnd(46)} ${String(first.ok.length).padStart(7)} ${ms(bridge_ms).padStart(11)} ${ms(sqlite).padStart(11)} ${ratio(bridge_ms, sqlite).padStart(7)}`);
    }
    console.log(`worst ratio ${worst.toFixed(2)}× (target ≤ 1.5×)`);
    console.log(`BENCH tasks statements ratio=${worst.toFixed(2)} target=<=1.5 baseline=sqlite3 -json on the same file (the worst statement)`);

    // The project page's time entries: one read for the project against one per task.
    const logged = (await invoke<{ id: number }[]>("plugin:sql|select", {
      db: DATABASE_URL,
      query: "SELECT id FROM tasks WHERE project_id = 1 AND actual_minutes > 0 ORDER BY id",
      values: [],
    })).map((row) => row.id);
    const batched: number[] = [];
    const per_task: number[] = [];
    for (let run = 0; run < 5; run += 1) {
      let started = performance.now();
      await list_project_time_entries(1);
      batched.push(performance.now() - started);
      started = performance.now();
      for (const id of logged) await list_time_entries(id);
      per_task.push(performance.now() - started);
    }
    console.log(
      `\ntime entries of ${logged.length} tasks: one batched read ${ms(median(batched))}, one read per task ${ms(median(per_task))} (${ratio(median(per_task), median(batched))} slower)`,
    );
    console.log(`BENCH tasks batched-time-log ratio=${(median(batched) / median(per_task)).toFixed(2)} target=none baseline=one read per task`);
    await discard_time_entry(timed.id);

    await measure_page(core.baseUrl, core.url);
  } finally {
    await core.stop();
  }
}

// The all-tasks page in headless Chromium: time to the first row, sort switches, rows in the DOM.
async function measure_page(origin: string, url: string) {
  const profile = mkdtempSync(join(tmpdir(), "tolvane-bench-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.TOLVANE_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
    viewport: { width: 1200, height: 800 },
  });
  try {
    await context.route("**/*", (route) => (new URL(route.request().url()).origin === origin ? route.continue() : route.abort()));
    const page = context.pages()[0] ?? (await context.newPage());
    // The time of the first task row, by the page's own clock (0 = navigation start).
    await page.addInitScript(() => {
      const observer = new MutationObserver(() => {
        if (document.querySelector("[data-task-id]")) {
          (window as unknown as { __first_row: number }).__first_row = performance.now();
          observer.disconnect();
        }
      });
      observer.observe(document, { childList: true, subtree: true });
    });
    if (process.env.BENCH_TRACE) {
      page.on("requestfinished", (request) => {
        const timing = request.timing();
        const body = request.postData() ?? "";
        console.log(`  ${request.url().replace(origin, "")} ${body.slice(0, 60)} ${timing.responseEnd.toFixed(0)} ms`);
      });
    }
    await page.goto(url);
    const first_rows: number[] = [];
    for (let run = 0; run < PAGE_RUNS; run += 1) {
      await page.goto(`${origin}/tasks`);
      // Generous: over a slow transport the first load can take tens of seconds, and the
      // figure is still worth printing.
      await page.waitForSelector("[data-task-id]", { timeout: 300000 });
      first_rows.push(await page.evaluate(() => (window as unknown as { __first_row: number }).__first_row));
    }
    const rows_loaded = await page.locator("[data-task-id]").count();
    const switches: Record<string, number[]> = {};
    // Where a switch's time goes, by the browser's own counters.
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    const counters = async () => {
      const { metrics } = await cdp.send("Performance.getMetrics");
      const of = (name: string) => (metrics.find((m) => m.name === name)?.value ?? 0) * 1000;
      return { script: of("ScriptDuration"), layout: of("LayoutDuration"), style: of("RecalcStyleDuration"), task: of("TaskDuration") };
    };
    const spent = { script: 0, layout: 0, style: 0, task: 0 };
    let switch_count = 0;
    for (let run = 0; run < PAGE_RUNS; run += 1) {
      for (const label of ["Due", "Project", "Estimate", "Priority"]) {
        const before = await counters();
        const elapsed = await page.evaluate(async (name) => {
          const button = [...document.querySelectorAll("button[aria-pressed]")].find((b) => b.textContent === name) as HTMLButtonElement;
          const started = performance.now();
          button.click();
          // Until the next frame has been produced.
          await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
          return performance.now() - started;
        }, label);
        (switches[label] ??= []).push(elapsed);
        const after = await counters();
        for (const key of Object.keys(spent) as (keyof typeof spent)[]) spent[key] += after[key] - before[key];
        switch_count += 1;
      }
    }
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight / 2));
    await page.waitForTimeout(300);
    const rows_scrolled = await page.locator("[data-task-id]").count();
    const height = await page.evaluate(() => document.body.scrollHeight);
    console.log(`\n/tasks in Chromium (${height.toLocaleString("en")} px of list):`);
    console.log(`  first row after ${ms(median(first_rows))} (median of ${PAGE_RUNS} loads; target < 1500 ms)`);
    for (const [label, values] of Object.entries(switches)) console.log(`  sort switch to ${label}: ${ms(median(values))} (target < 250 ms)`);
    console.log(
      `  per switch, the main thread spent ${ms(spent.task / switch_count)}: script ${ms(spent.script / switch_count)}, style ${ms(spent.style / switch_count)}, layout ${ms(spent.layout / switch_count)}`,
    );
    console.log(`  rows in the DOM: ${rows_loaded} at the top, ${rows_scrolled} half-way down (target < 200)`);
    const slowest_switch = Math.max(...Object.values(switches).map(median));
    console.log(`BENCH tasks first-row ratio=${median(first_rows).toFixed(0)}ms target=<1500ms baseline=none (/tasks with ${rows_loaded} rows shown)`);
    console.log(`BENCH tasks sort-switch ratio=${slowest_switch.toFixed(0)}ms target=<250ms baseline=none (the slowest of the four)`);
    console.log(`BENCH tasks rows-in-dom ratio=${Math.max(rows_loaded, rows_scrolled)}rows target=<200rows baseline=none`);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((reason) => {
  console.error(reason);
  process.exit(1);
});

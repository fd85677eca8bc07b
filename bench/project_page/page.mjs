// Drives the project page in headless Chromium and a bare page that replays its requests.
// Prints the figures as "KEY value" lines and one JSON line "REPORT {...}" for ./run.
// Environment: BENCH_BASE, BENCH_TOKEN, UI_DIR (for playwright-core), IDLE_SECONDS, EDITS.
// No host name resolves, so nothing but 127.0.0.1 is reached.
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";

const { chromium } = createRequire(`${process.env.UI_DIR}/package.json`)("playwright-core");
const base = process.env.BENCH_BASE;
const token = process.env.BENCH_TOKEN;
const idle_ms = Number(process.env.IDLE_SECONDS ?? 60) * 1000;
const edits = Number(process.env.EDITS ?? 5);
const screenshot = process.env.SCREENSHOT;
// A Chrome trace and a CPU profile of the idle window, for finding where the main thread's
// time goes.
const trace = process.env.TRACE;
const trace_edit = process.env.TRACE_EDIT;
const profile_edit = process.env.PROFILE_EDIT;
const profile = process.env.PROFILE;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const command_of = (body) => {
  try {
    return JSON.parse(body).cmd;
  } catch {
    return "?";
  }
};

// Both pages get the same fetch wrapper: it notes each /ipc request's body and when it was
// sent and when its whole answer had arrived, by the page's own clock.
function instrument() {
  const real = window.fetch.bind(window);
  const log = { in_flight: 0, records: [] };
  window.__ipc = log;
  window.fetch = async (input, init) => {
    const url = typeof input === "string" ? input : input.url;
    if (!url.endsWith("/ipc")) return real(input, init);
    const record = { body: String(init?.body ?? ""), start: performance.now(), end: 0 };
    log.records.push(record);
    log.in_flight += 1;
    try {
      const response = await real(input, init);
      const text = await response.text();
      return new Response(text, { status: response.status, statusText: response.statusText, headers: response.headers });
    } finally {
      record.end = performance.now();
      log.in_flight -= 1;
    }
  };
}

const browser = await chromium.launch({
  executablePath: process.env.TOLVANE_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run", "--disable-quic", "--disable-default-apps", "--disable-extensions",
    "--no-default-browser-check", "--disable-domain-reliability", "--disable-client-side-phishing-detection",
    "--metrics-recording-only", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--no-proxy-server",
  ],
});

async function main_thread(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  return async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const of = (name) => (metrics.find((m) => m.name === name)?.value ?? 0) * 1000;
    return { task: of("TaskDuration"), script: of("ScriptDuration"), layout: of("LayoutDuration"), style: of("RecalcStyleDuration") };
  };
}
const delta = (a, b) => Object.fromEntries(Object.keys(a).map((key) => [key, b[key] - a[key]]));

try {
  // 1. The project page, idle on its Overview tab.
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript(instrument);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(`${base}/#token=${token}`);
  await page.waitForLoadState("networkidle");
  const opened = Date.now();
  await page.goto(`${base}/projects/1`);
  await page.getByRole("button", { name: "Overview", pressed: true }).waitFor({ timeout: 120000 });
  // Loaded once the first history and snapshot answers are in.
  await page.waitForFunction(
    () => ["get_assistant_activity", "get_project_snapshot"].every((cmd) =>
      window.__ipc.records.some((r) => r.end > 0 && JSON.parse(r.body).cmd === cmd)),
    null,
    { timeout: 300000, polling: 100 },
  );
  const loaded_ms = Date.now() - opened;
  await page.waitForTimeout(3000);
  if (screenshot) await page.screenshot({ path: screenshot });
  const counters = await main_thread(page);
  const before = await counters();
  const window_start = await page.evaluate(() => performance.now());
  if (trace) await browser.startTracing(page, { path: trace, categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
  const profiler = profile ? await page.context().newCDPSession(page) : null;
  if (profiler) {
    await profiler.send("Profiler.enable");
    await profiler.send("Profiler.start");
  }
  await page.waitForTimeout(idle_ms);
  if (profiler) writeFileSync(profile, JSON.stringify((await profiler.send("Profiler.stop")).profile));
  if (trace) await browser.stopTracing();
  const after = await counters();
  const window_end = await page.evaluate(() => performance.now());
  const records = (await page.evaluate(() => window.__ipc.records)).filter((r) => r.start >= window_start && r.start < window_end);
  const idle = delta(before, after);
  const schedule = records.map((r) => ({ at: r.start - window_start, body: r.body }));
  const calls = {};
  for (const r of records) calls[command_of(r.body)] = (calls[command_of(r.body)] ?? 0) + 1;
  const history = records.filter((r) => command_of(r.body) === "get_assistant_activity" && r.end > 0).map((r) => r.end - r.start);
  const idle_bodies = new Set(records.map((r) => r.body));

  // 2. A task renamed on the Tasks tab, until the page shows it and its requests are done.
  await page.getByRole("button", { name: /^Tasks \(/ }).click();
  const titles = page.locator('#project-tasks button[aria-label="Task title"]');
  await titles.first().waitFor({ timeout: 120000 });
  await page.waitForTimeout(2000);
  const task_rows = await titles.count();
  const edit_runs = [];
  for (let run = 1; run <= edits; run += 1) {
    const name = `Renamed by the benchmark ${run}`;
    await titles.first().click();
    const field = page.locator('#project-tasks input[aria-label="Task title"]');
    await field.fill(name);
    // The watch starts before Enter is pressed, so the moment the title shows is taken by
    // the page itself, not after the driver's round trip.
    await page.evaluate((name) => {
      const edit = { start: 0, shown: 0, mark: window.__ipc.records.length, observer: null };
      window.__edit = edit;
      document.addEventListener("keydown", (event) => {
        if (event.key === "Enter" && !edit.start) edit.start = event.timeStamp;
      }, { capture: true, once: true });
      const shows = () =>
        [...document.querySelectorAll('#project-tasks button[aria-label="Task title"]')].some((b) => b.textContent === name);
      edit.observer = new MutationObserver(() => {
        if (edit.start && !edit.shown && shows()) edit.shown = performance.now();
      });
      edit.observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    }, name);
    const edit_before = await counters();
    const tracing = trace_edit && run === edits;
    if (tracing) await browser.startTracing(page, { path: trace_edit, categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
    const edit_profiler = profile_edit && run === edits ? await page.context().newCDPSession(page) : null;
    if (edit_profiler) {
      await edit_profiler.send("Profiler.enable");
      await edit_profiler.send("Profiler.setSamplingInterval", { interval: 100 });
      await edit_profiler.send("Profiler.start");
    }
    await field.press("Enter");
    const result = await page.evaluate(async ({ polls }) => {
      const edit = window.__edit;
      const ignored = new Set(polls);
      // Settled: the new title shown, and no request of the edit's in flight for 500 ms.
      for (;;) {
        await new Promise((wake) => setTimeout(wake, 10));
        const shown = edit.shown;
        const mine = window.__ipc.records.slice(edit.mark).filter((r) => !ignored.has(r.body));
        const busy = mine.some((r) => r.end === 0);
        const last = Math.max(0, ...mine.map((r) => Math.max(r.start, r.end)));
        if (shown && !busy && performance.now() - Math.max(last, shown) > 500) {
          edit.observer.disconnect();
          const settled = Math.max(shown, ...mine.map((r) => r.end));
          // Every request of the window, the polls' among them (marked *).
          const timeline = window.__ipc.records.slice(edit.mark).map((r) =>
            `${ignored.has(r.body) ? "*" : ""}${JSON.parse(r.body).cmd.replace(/^plugin:sql\|/, "")}@${Math.round(r.start - edit.start)}-${Math.round(r.end - edit.start)}`);
          return { ms: settled - edit.start, shown_ms: shown - edit.start, bodies: mine.map((r) => r.body), timeline };
        }
        if (performance.now() - edit.start > 60000) throw new Error("the renamed task did not appear within 60 s");
      }
    }, { polls: [...idle_bodies] });
    if (tracing) await browser.stopTracing();
    if (edit_profiler) writeFileSync(profile_edit, JSON.stringify((await edit_profiler.send("Profiler.stop")).profile));
    result.main_thread = delta(edit_before, await counters());
    edit_runs.push(result);
    await page.waitForTimeout(500);
  }
  // The same requests sent at once from the page's own context, as the page sends them.
  const in_page = await page.evaluate(async ({ bodies, token }) => {
    const times = [];
    for (let repeat = 0; repeat < 5; repeat += 1) {
      const started = performance.now();
      await Promise.all(bodies.map((body) =>
        fetch("/ipc", { method: "POST", headers: { "Content-Type": "application/json", "X-Tolvane-Token": token }, body }).then((r) => r.text())));
      times.push(performance.now() - started);
    }
    return times;
  }, { bodies: edit_runs[0].bodies, token });
  await context.close();

  // The bare page: the same origin, nothing rendered, the idle window's requests replayed
  // at the same offsets through the same wrapper.
  const bare_context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  await bare_context.addInitScript(instrument);
  const bare = await bare_context.newPage();
  // Any small answer of the host gives a document of its origin; GET /ipc is refused plainly.
  await bare.goto(`${base}/ipc`);
  const bare_counters = await main_thread(bare);
  const bare_before = await bare_counters();
  const bare_started = Date.now();
  await bare.evaluate(({ schedule, token }) => {
    for (const { at, body } of schedule) {
      setTimeout(() => {
        fetch("/ipc", { method: "POST", headers: { "Content-Type": "application/json", "X-Tolvane-Token": token }, body, credentials: "omit" })
          .then((response) => response.text())
          .then((text) => JSON.parse(text))
          .catch(() => undefined);
      }, at);
    }
  }, { schedule, token });
  await bare.waitForTimeout(Math.max(0, idle_ms - (Date.now() - bare_started)));
  const bare_after = await bare_counters();
  const bare_idle = delta(bare_before, bare_after);
  await bare_context.close();

  // Baseline of the edit: each run's statements sent one after another over /ipc from here.
  const send = (body) =>
    fetch(`${base}/ipc`, { method: "POST", headers: { "Content-Type": "application/json", "X-Tolvane-Token": token }, body })
      .then((response) => response.text());
  const direct = [];
  for (const run of edit_runs) {
    const times = [];
    for (let repeat = 0; repeat < 3; repeat += 1) {
      const started = performance.now();
      for (const body of run.bodies) await send(body);
      times.push(performance.now() - started);
    }
    direct.push(median(times));
  }

  const report = {
    loaded_ms,
    idle_seconds: idle_ms / 1000,
    calls,
    idle,
    bare_idle,
    history_ms: history,
    edit_ms: edit_runs.map((r) => r.ms),
    edit_shown_ms: edit_runs.map((r) => r.shown_ms),
    edit_requests: edit_runs.map((r) => r.bodies.map(command_of)),
    edit_timelines: edit_runs.map((r) => r.timeline),
    direct_ms: direct,
    in_page_ms: in_page,
    task_rows,
    edit_statements: edit_runs[0].bodies.map((body) => {
      const { cmd, args } = JSON.parse(body);
      return args?.query ? args.query.replace(/\s+/g, " ").slice(0, 70) : cmd;
    }),
    edit_main_thread: edit_runs.map((r) => r.main_thread),
    problems,
  };
  process.stdout.write(`REPORT ${JSON.stringify(report)}\n`);
} finally {
  await browser.close();
}

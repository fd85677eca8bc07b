// Drives the project page in headless Chromium and a bare page that replays its requests.
// Prints the figures as "KEY value" lines and one JSON line "REPORT {...}" for ./run.
// Environment: BENCH_BASE, BENCH_TOKEN, UI_DIR (for playwright-core), IDLE_SECONDS, EDITS.
// No host name resolves, so nothing but 127.0.0.1 is reached.
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { launch_bare_chromium } from "./devtools_pipe.mjs";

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
    // The page sends its body as the bytes it signed. The command is read once from their
    // head, and the whole body is decoded only when a record's body is read (after the
    // measuring), so that nothing of the measuring reads a whole 150 KB body on the page's thread.
    const raw = init?.body ?? "";
    const head = typeof raw === "string" ? raw.slice(0, 200) : new TextDecoder().decode(raw.subarray(0, 200));
    const cmd = /^\{"cmd":"([^"]*)"/.exec(head)?.[1] ?? "?";
    const record = { cmd, start: performance.now(), end: 0 };
    Object.defineProperty(record, "body", {
      enumerable: true,
      get: () => (typeof raw === "string" ? raw : new TextDecoder().decode(raw)),
    });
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

const chromium_path = process.env.TOLVANE_CHROMIUM ?? "/usr/bin/chromium";
const chromium_args = [
  "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
  "--disable-sync", "--no-first-run", "--disable-quic", "--disable-default-apps", "--disable-extensions",
  "--no-default-browser-check", "--disable-domain-reliability", "--disable-client-side-phishing-detection",
  "--metrics-recording-only", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--no-proxy-server",
];
const browser = await chromium.launch({ executablePath: chromium_path, headless: true, args: chromium_args });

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
  await page.getByRole("tab", { name: "Overview", selected: true }).waitFor({ timeout: 120000 });
  // Loaded once the first history and snapshot answers are in.
  await page.waitForFunction(
    () => ["get_assistant_activity", "get_project_snapshot"].every((cmd) =>
      window.__ipc.records.some((r) => r.end > 0 && r.cmd === cmd)),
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

  // 2. A task renamed on the Tasks tab, until the page shows it and its requests are done,
  // in a browser without DevTools' network reporting (see devtools_pipe.mjs).
  const bare_browser = await launch_bare_chromium(chromium_path, [...chromium_args, "--window-size=1200,800"]);
  const edit_page = bare_browser.page;
  const edit_runs = [];
  let in_page;
  let task_rows;
  try {
    await edit_page.add_init_script(instrument);
    await edit_page.goto(`${base}/#token=${token}`);
    await edit_page.goto(`${base}/projects/1`);
    await edit_page.wait_for(
      () => [...document.querySelectorAll("button")].some((b) => /^Tasks \(/.test(b.textContent)),
      null, "the Tasks tab",
    );
    await edit_page.evaluate(() => [...document.querySelectorAll("button")].find((b) => /^Tasks \(/.test(b.textContent)).click());
    const title_button = '#project-tasks button[aria-label="Task title"]';
    await edit_page.wait_for((selector) => document.querySelector(selector) !== null, title_button, "the task list");
    await new Promise((wake) => setTimeout(wake, 2000));
    task_rows = await edit_page.evaluate((selector) => document.querySelectorAll(selector).length, title_button);
    const edit_counters = async () => {
      const { metrics } = await edit_page.send("Performance.getMetrics");
      const of = (name) => (metrics.find((m) => m.name === name)?.value ?? 0) * 1000;
      return { task: of("TaskDuration"), script: of("ScriptDuration"), layout: of("LayoutDuration"), style: of("RecalcStyleDuration") };
    };
    for (let run = 1; run <= edits; run += 1) {
      const name = `Renamed by the benchmark ${run}`;
      await edit_page.click(title_button);
      await edit_page.wait_for(() => document.activeElement?.matches('#project-tasks input[aria-label="Task title"]'), null, "the title field");
      await edit_page.insert_text(name);
      // The watch starts before Enter is pressed, so the moment the title shows is taken by
      // the page itself, not after the driver's round trip.
      await edit_page.evaluate((name) => {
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
      const edit_before = await edit_counters();
      const tracing = trace_edit && run === edits;
      if (tracing) await edit_page.start_tracing(["devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "blink", "loading", "netlog"]);
      const profiling = profile_edit && run === edits;
      if (profiling) {
        await edit_page.send("Profiler.enable");
        await edit_page.send("Profiler.setSamplingInterval", { interval: 100 });
        await edit_page.send("Profiler.start");
      }
      await edit_page.press_enter();
      const result = await edit_page.evaluate(async () => {
        const edit = window.__edit;
        // The polls go on during the edit; what a poll's answer sets off (the checkpoint
        // written after a file check) is not the edit's.
        const is_poll = (r) => r.cmd === "get_assistant_activity" || r.cmd === "get_project_snapshot";
        // Settled: the new title shown, and no request of the edit's in flight for 500 ms.
        for (;;) {
          await new Promise((wake) => setTimeout(wake, 10));
          const shown = edit.shown;
          const since = window.__ipc.records.slice(edit.mark);
          const answered_poll = Math.min(
            ...window.__ipc.records.filter((r) => is_poll(r) && r.end > edit.start).map((r) => r.end));
          const mine = since.filter((r) => !is_poll(r) && r.start < answered_poll);
          const busy = mine.some((r) => r.end === 0);
          const last = Math.max(0, ...mine.map((r) => Math.max(r.start, r.end)));
          if (shown && !busy && performance.now() - Math.max(last, shown) > 500) {
            edit.observer.disconnect();
            const settled = Math.max(shown, ...mine.map((r) => r.end));
            // Every request of the window, the polls' and what they set off among them (marked *).
            const timeline = since.map((r) =>
              `${mine.includes(r) ? "" : "*"}${r.cmd.replace(/^plugin:sql\|/, "")}@${Math.round(r.start - edit.start)}-${Math.round(r.end - edit.start)}`);
            return { ms: settled - edit.start, shown_ms: shown - edit.start, bodies: mine.map((r) => r.body), timeline };
          }
          if (performance.now() - edit.start > 60000) throw new Error("the renamed task did not appear within 60 s");
        }
      });
      if (tracing) writeFileSync(trace_edit, JSON.stringify(await edit_page.stop_tracing()));
      if (profiling) writeFileSync(profile_edit, JSON.stringify((await edit_page.send("Profiler.stop")).profile));
      result.main_thread = delta(edit_before, await edit_counters());
      edit_runs.push(result);
      await new Promise((wake) => setTimeout(wake, 500));
    }
    // The same requests sent at once from the page's own context, as the page sends them.
    in_page = await edit_page.evaluate(async ({ bodies, token }) => {
      const times = [];
      for (let repeat = 0; repeat < 5; repeat += 1) {
        const started = performance.now();
        await Promise.all(bodies.map((body) =>
          fetch("/ipc", { method: "POST", headers: { "Content-Type": "application/json", "X-Tolvane-Token": token }, body }).then((r) => r.text())));
        times.push(performance.now() - started);
      }
      return times;
    }, { bodies: edit_runs[0].bodies, token });
  } finally {
    await bare_browser.close();
  }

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
      const what = args?.query ? args.query.replace(/\s+/g, " ").slice(0, 70) : cmd;
      return `${what} (${(new TextEncoder().encode(body).length / 1024).toFixed(1)} KiB)`;
    }),
    edit_main_thread: edit_runs.map((r) => r.main_thread),
    problems,
  };
  process.stdout.write(`REPORT ${JSON.stringify(report)}\n`);
} finally {
  await browser.close();
}

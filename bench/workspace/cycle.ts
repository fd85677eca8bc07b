// Drives the home page's work from Node, with the page's own modules and its query cache: a
// first visit (the data, every card's icon and snapshot), one silent file check and what it
// triggers (the reload and every card's snapshot), and a second visit. Prints one JSON line.
//
// The transport is the page's: at most six requests at once to the host, as Chromium keeps
// per host over HTTP/1.1. Two samplers ask SELECT 1 every 100 ms: one through that same
// transport (what the page waits), one on its own (what the core answers).
import { configure_bridge } from "../../ui/bridge/bridge";
import { call_body_text } from "../call_body";
import { check_project_folders } from "../../ui/pages/workspace/workspace_data";
import { icon_query, snapshot_query, workspace_query } from "../../ui/data/queries";
import { make_query_client } from "../../ui/data/query_client";
import type { ProjectRecord } from "../../ui/data/records";

const base = process.env.TOLVANE_BENCH_URL!;
const token = process.env.TOLVANE_BENCH_TOKEN!;
const PAGE_CONNECTIONS = 6;
const SAMPLE_MS = 100;

const raw_fetch = globalThis.fetch;
const calls = new Map<string, number>();
let open = 0;
const waiting: (() => void)[] = [];

async function page_fetch(input: string | URL | Request, init?: RequestInit): Promise<Response> {
  const text = call_body_text(init?.body);
  if (text !== null) {
    const cmd = (JSON.parse(text) as { cmd: string }).cmd;
    calls.set(cmd, (calls.get(cmd) ?? 0) + 1);
  }
  if (open >= PAGE_CONNECTIONS) await new Promise<void>((turn) => waiting.push(turn));
  open += 1;
  try {
    const response = await raw_fetch(input, init);
    // The connection is busy until the whole body has arrived.
    const body = await response.arrayBuffer();
    return new Response(body, { status: response.status, headers: response.headers });
  } finally {
    open -= 1;
    waiting.shift()?.();
  }
}
globalThis.fetch = page_fetch as typeof fetch;
configure_bridge({ baseUrl: base, token });
// The page's cache: what no card shows any longer is dropped at once, so each visit reads
// again what the page would (the icons from their session cache, as the cards do).
const client = make_query_client();
const load_workspace_data = () => client.fetchQuery({ ...workspace_query(), staleTime: 0 });
const load_project_icon = (project: ProjectRecord) => client.fetchQuery(icon_query(project.path, project.icon_path));
const read_snapshot = (path: string) => client.fetchQuery(snapshot_query(path));

function counted(): Record<string, number> {
  const copy = Object.fromEntries(calls);
  calls.clear();
  return copy;
}

async function select_one(via: typeof fetch): Promise<number> {
  const start = performance.now();
  const response = await via(`${base}/ipc`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Tolvane-Token": token },
    body: JSON.stringify({ cmd: "plugin:sql|select", args: { db: "sqlite:tolvane.db", query: "SELECT 1 AS one", values: [] } }),
  });
  await response.text();
  return performance.now() - start;
}

/** Samples SELECT 1 every 100 ms until stopped; each sample waits for the one before. */
function sampler(via: typeof fetch) {
  const samples: number[] = [];
  let running = true;
  const done = (async () => {
    while (running) {
      const started = performance.now();
      samples.push(await select_one(via));
      const left = SAMPLE_MS - (performance.now() - started);
      if (left > 0) await new Promise((wake) => setTimeout(wake, left));
    }
  })();
  return {
    stop: async () => {
      running = false;
      await done;
      return samples;
    },
  };
}

function percentile(values: number[], p: number): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const summary = (values: number[]) => ({
  samples: values.length,
  p50_ms: Math.round(percentile(values, 50)),
  p95_ms: Math.round(percentile(values, 95)),
  max_ms: Math.round(Math.max(0, ...values)),
});

async function snapshots(projects: ProjectRecord[]) {
  const errors: Record<string, number> = {};
  await Promise.all(
    projects.map((project) =>
      read_snapshot(project.path).catch((reason: unknown) => {
        const text = String(reason);
        errors[text] = (errors[text] ?? 0) + 1;
      }),
    ),
  );
  return errors;
}

async function visit(mark: (name: string) => Promise<void>) {
  const start = performance.now();
  const data = await load_workspace_data();
  const [icons, snapshot_errors] = await Promise.all([
    Promise.all(data.projects.map((project) => load_project_icon(project))),
    snapshots(data.projects),
  ]);
  const seconds = (performance.now() - start) / 1000;
  await mark("visit");
  return { seconds, projects: data.projects.length, icons_found: icons.filter(Boolean).length, snapshot_errors, calls: counted(), data };
}

async function main() {
  // The shell side counts Git processes between marks.
  const mark = async (name: string) => {
    await raw_fetch(`${base}/ipc`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tolvane-Token": token },
      body: JSON.stringify({ cmd: "plugin:sql|select", args: { db: "sqlite:tolvane.db", query: "SELECT $1 AS mark", values: [name] } }),
    });
    process.stdout.write(`MARK ${name}\n`);
    await new Promise<void>((go) => process.stdin.once("data", () => go()));
  };

  const first = await visit(mark);

  const page_sampler = sampler(page_fetch as typeof fetch);
  const core_sampler = sampler(raw_fetch);
  const start = performance.now();
  const failed_checks = await check_project_folders(first.data.projects);
  const check_seconds = (performance.now() - start) / 1000;
  const [, snapshot_errors] = await Promise.all([load_workspace_data(), snapshots(first.data.projects)]);
  const cycle_seconds = (performance.now() - start) / 1000;
  const page_sql = await page_sampler.stop();
  const core_sql = await core_sampler.stop();
  const cycle_calls = counted();
  await mark("cycle");

  const second = await visit(mark);

  const report = {
    first_visit: { seconds: first.seconds, projects: first.projects, icons_found: first.icons_found, snapshot_errors: first.snapshot_errors, calls: first.calls },
    cycle: { seconds: cycle_seconds, check_seconds, failed_checks, snapshot_errors, calls: cycle_calls, sql_page: summary(page_sql), sql_core: summary(core_sql) },
    second_visit: { seconds: second.seconds, snapshot_errors: second.snapshot_errors, calls: second.calls },
  };
  process.stdout.write(`REPORT ${JSON.stringify(report)}\n`);
  process.exit(0);
}

void main();

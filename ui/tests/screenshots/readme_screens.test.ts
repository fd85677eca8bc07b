import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { open_session, type Session } from "../e2e/browser";

// The README's pictures of Tolvane: the home page with several projects and one project's
// Overview, light and dark. The projects are real Git repositories made here, with a
// history, uncommitted work, tasks and a running timer, so that the screens show what a
// user sees. Pictures go to TOLVANE_SCREENSHOTS_DIR (scripts/screenshots: docs/ when run
// by hand, a temporary folder in CI); they are made, not compared.

const OUT = resolve(process.env.TOLVANE_SCREENSHOTS_DIR ?? join(import.meta.dirname, "../../../docs"));
const DB = "sqlite:tolvane.db";
const HOUR = 3600000;
const DAY = 24 * HOUR;

let s: Session;
let folders: string;

interface ProjectSeed {
  name: string;
  phase: string;
  one_liner: string;
  current_focus?: string;
  color: string;
  remote: string;
  files: Record<string, string>;
  /** Commit messages, oldest first, each with how long ago it was made. */
  commits: [string, number][];
  /** Files changed since the last commit, all of them this long ago. */
  changes: Record<string, string>;
  changed_minutes_ago?: number;
  tasks: { title: string; status?: string; priority?: string; due_in_days?: number; bucket?: string }[];
  opened_hours_ago: number;
}

const PROJECTS: ProjectSeed[] = [
  {
    name: "trailhead",
    phase: "mvp",
    one_liner: "Offline-first trail maps for hikers, with tiles cached per region.",
    current_focus: "Make the offline tile cache survive app updates.",
    color: "#f59e0b",
    remote: "https://github.com/ada-lindqvist/trailhead.git",
    files: {
      "package.json": '{\n  "name": "trailhead",\n  "version": "0.4.0",\n  "private": true\n}\n',
      "README.md": "# Trailhead\n\nOffline-first trail maps.\n",
      "src/tiles/cache.ts": "export const CACHE_VERSION = 3;\n",
      "src/tiles/fetch.ts": "export async function fetch_tile() {}\n",
      "src/routes/elevation.ts": "// TODO: smooth the elevation profile\nexport const SAMPLES = 256;\n",
    },
    commits: [
      ["Draw trails from GeoJSON", 21 * DAY],
      ["Cache tiles per region", 6 * DAY],
      ["Show the elevation profile under a route", 2 * DAY],
      ["Retry tile downloads with backoff", 3 * HOUR],
    ],
    changes: {
      "src/tiles/cache.ts": "export const CACHE_VERSION = 4;\nexport const KEEP_ACROSS_UPDATES = true;\n",
      "src/tiles/migrate.ts": "export function migrate_cache() {}\n",
    },
    changed_minutes_ago: 12,
    tasks: [
      { title: "Keep cached tiles across app updates", status: "in_progress", priority: "high", due_in_days: 2, bucket: "full_day" },
      { title: "Smooth the elevation profile", priority: "medium", due_in_days: 6, bucket: "half_day" },
      { title: "Show download progress per region", priority: "medium", bucket: "half_day" },
      { title: "Write the offline mode guide", priority: "low", bucket: "under_1hr" },
      { title: "Retry tile downloads with backoff", status: "done", priority: "high", bucket: "half_day" },
    ],
    opened_hours_ago: 20,
  },
  {
    name: "ledgerline",
    phase: "launched",
    one_liner: "A plain-text budgeting tool that reads your bank's CSV exports.",
    color: "#10b981",
    remote: "https://github.com/ada-lindqvist/ledgerline.git",
    files: {
      "Cargo.toml": '[package]\nname = "ledgerline"\nversion = "1.2.0"\nedition = "2021"\n',
      "src/main.rs": "fn main() {}\n",
      "src/import/csv.rs": "pub fn read() {}\n",
    },
    commits: [
      ["Import CSV exports", 60 * DAY],
      ["Monthly report", 30 * DAY],
      ["Release 1.2.0", 9 * DAY],
    ],
    changes: {},
    tasks: [
      { title: "Support semicolon-separated exports", priority: "high", due_in_days: 4, bucket: "half_day" },
      { title: "Answer the packaging issue", priority: "medium", bucket: "under_1hr" },
    ],
    opened_hours_ago: 3 * 24,
  },
  {
    name: "quill",
    phase: "prototype",
    one_liner: "Markdown notes that sync through a Git repository.",
    color: "#6366f1",
    remote: "https://github.com/ada-lindqvist/quill.git",
    files: {
      "pyproject.toml": '[project]\nname = "quill"\nversion = "0.2.0"\n',
      "quill/sync.py": "def sync():\n    pass\n",
      "quill/editor.py": "# TODO: autosave every few seconds\n",
    },
    commits: [
      ["Start the editor", 12 * DAY],
      ["Pull and push on save", 26 * HOUR],
    ],
    changes: { "quill/sync.py": "def sync():\n    # resolve conflicts by keeping both\n    pass\n" },
    changed_minutes_ago: 95,
    tasks: [
      { title: "Resolve merge conflicts by keeping both versions", status: "in_progress", priority: "high", bucket: "multi_day" },
      { title: "Autosave while typing", priority: "medium", bucket: "half_day" },
    ],
    opened_hours_ago: 30,
  },
  {
    name: "harbor-ci",
    phase: "maintenance",
    one_liner: "A small self-hosted CI runner for teams of one to five.",
    color: "#0ea5e9",
    remote: "https://github.com/ada-lindqvist/harbor-ci.git",
    files: {
      "go.mod": "module example.com/harbor\n\ngo 1.22\n",
      "runner/job.go": "package runner\n",
    },
    commits: [
      ["Run jobs in containers", 120 * DAY],
      ["Cache dependencies between runs", 45 * DAY],
    ],
    changes: {},
    tasks: [{ title: "Update the base images", priority: "low", due_in_days: 12, bucket: "under_1hr" }],
    opened_hours_ago: 14 * 24,
  },
  {
    name: "balcony-garden",
    phase: "ideation",
    one_liner: "A planting calendar for balcony gardens, by hours of sun.",
    color: "#84cc16",
    remote: "",
    files: { "notes.md": "# Balcony garden\n\nWhich plants for four hours of sun?\n" },
    commits: [["First notes", 4 * DAY]],
    changes: {},
    tasks: [
      { title: "List plants by hours of sun", priority: "medium", bucket: "half_day" },
      { title: "Sketch the calendar screen", priority: "low" },
    ],
    opened_hours_ago: 5 * 24,
  },
];

function git(folder: string, when: number, ...args: string[]) {
  const date = new Date(Date.now() - when).toISOString();
  execFileSync("git", args, {
    cwd: folder,
    env: {
      PATH: process.env.PATH ?? "/usr/bin:/bin",
      HOME: folders,
      GIT_CONFIG_NOSYSTEM: "1",
      GIT_CONFIG_GLOBAL: "/dev/null",
      GIT_AUTHOR_NAME: "Ada Lindqvist",
      GIT_AUTHOR_EMAIL: "ada@example.com",
      GIT_COMMITTER_NAME: "Ada Lindqvist",
      GIT_COMMITTER_EMAIL: "ada@example.com",
      GIT_AUTHOR_DATE: date,
      GIT_COMMITTER_DATE: date,
    },
  });
}

/** Writes files (relative path → text), each modified `ago` milliseconds back. */
function write_files(folder: string, files: Record<string, string>, ago: number) {
  const when = new Date(Date.now() - ago);
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, path)), { recursive: true });
    writeFileSync(join(folder, path), text);
    utimesSync(join(folder, path), when, when);
  }
}

/** The project's repository: its files, one commit per message at its time, then the changes. */
function make_repository(seed: ProjectSeed): string {
  const folder = join(folders, "code", seed.name);
  mkdirSync(folder, { recursive: true });
  write_files(folder, seed.files, seed.commits[0][1]);
  git(folder, 0, "init", "-q", "-b", "main");
  seed.commits.forEach(([message, ago], index) => {
    if (index > 0) {
      const log = seed.commits.slice(0, index + 1).map(([m]) => `- ${m}`);
      write_files(folder, { "CHANGELOG.md": log.join("\n") + "\n" }, ago);
    }
    git(folder, ago, "add", "-A");
    git(folder, ago, "commit", "-q", "-m", message);
  });
  if (seed.remote) git(folder, 0, "remote", "add", "origin", seed.remote);
  write_files(folder, seed.changes, (seed.changed_minutes_ago ?? 30) * 60000);
  return folder;
}

/** A Claude Code conversation held in the project's folder, where Claude Code keeps it. */
function add_assistant_session(home: string, folder: string) {
  const dir = join(home, ".claude", "projects", folder.replace(/[^A-Za-z0-9]/g, "-"));
  mkdirSync(dir, { recursive: true });
  const at = (minutes: number) => new Date(Date.now() - minutes * 60000).toISOString();
  const base = { isSidechain: false, userType: "external", cwd: folder, sessionId: "7f3a9c2e", version: "2.0.14", gitBranch: "main" };
  const text = (value: string) => [{ type: "text", text: value }];
  const records = [
    {
      ...base,
      parentUuid: null,
      type: "user",
      uuid: "u1",
      timestamp: at(41),
      message: { role: "user", content: "Cached tiles are lost when the app updates. Keep them across versions and migrate the old cache." },
    },
    {
      ...base,
      parentUuid: "u1",
      type: "assistant",
      uuid: "a1",
      timestamp: at(34),
      message: {
        id: "msg_01",
        type: "message",
        role: "assistant",
        model: "claude-sonnet-4-5",
        content: text(
          "I raised CACHE_VERSION to 4 and added migrate_cache() in src/tiles/migrate.ts: on the first start after an update it moves " +
            "version 3 tiles into the new layout instead of dropping them. Next: a test that upgrades a filled cache.",
        ),
      },
    },
  ];
  writeFileSync(join(dir, "7f3a9c2e-51d0-4c4e-9a8e-2b6f0d1e4c77.jsonl"), records.map((r) => JSON.stringify(r)).join("\n") + "\n");
}

const execute = (query: string, values: unknown[] = []) => s.call("plugin:sql|execute", { db: DB, query, values });
const select = <T>(query: string, values: unknown[] = []) => s.call<T[]>("plugin:sql|select", { db: DB, query, values });
const sqlite_time = (ago: number) => new Date(Date.now() - ago).toISOString().slice(0, 19).replace("T", " ");
const local_date = (days: number) => {
  const d = new Date(Date.now() + days * DAY);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};
const BUCKET_MINUTES: Record<string, number> = { under_1hr: 45, half_day: 240, full_day: 480, multi_day: 1440 };

async function add_projects(): Promise<number> {
  let first = 0;
  for (const seed of PROJECTS) {
    const folder = make_repository(seed);
    await execute(
      "INSERT INTO projects (name, type, path, repo_url, phase, one_liner, current_focus, color, created_at, last_opened_at) " +
        "VALUES ($1, 'code', $2, $3, $4, $5, $6, $7, $8, $9)",
      [
        seed.name,
        folder,
        seed.remote ? seed.remote.replace(/\.git$/, "") : null,
        seed.phase,
        seed.one_liner,
        seed.current_focus ?? null,
        seed.color,
        sqlite_time(seed.commits[0][1]),
        sqlite_time(seed.opened_hours_ago * HOUR),
      ],
    );
    const [{ id }] = await select<{ id: number }>("SELECT max(id) AS id FROM projects");
    if (!first) first = id;
    let order = 0;
    for (const task of seed.tasks) {
      const done = task.status === "done";
      await execute(
        "INSERT INTO tasks (project_id, title, status, priority, estimated_bucket, estimated_minutes, due_date, display_order, created_at, completed_at) " +
          "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
        [
          id,
          task.title,
          task.status ?? "todo",
          task.priority ?? "medium",
          task.bucket ?? null,
          task.bucket ? BUCKET_MINUTES[task.bucket] : null,
          task.due_in_days === undefined ? null : local_date(task.due_in_days),
          order++,
          sqlite_time(seed.commits[0][1] / 2),
          done ? sqlite_time(3 * HOUR) : null,
        ],
      );
    }
    for (const [message, ago] of seed.commits) {
      await execute("INSERT INTO activity_log (project_id, timestamp, source, content) VALUES ($1, $2, 'git', $3)", [
        id,
        sqlite_time(ago),
        message,
      ]);
    }
  }
  return first;
}

/** Time logged on the first project's tasks over the last days, and its timer running. */
async function log_time(project: number) {
  const tasks = await select<{ id: number; status: string }>("SELECT id, status FROM tasks WHERE project_id = $1 ORDER BY id", [project]);
  const entries: [number, number, number][] = [
    [tasks[4].id, 3 * DAY + 2 * HOUR, 95],
    [tasks[4].id, 2 * DAY + 4 * HOUR, 120],
    [tasks[0].id, DAY + 3 * HOUR, 150],
    [tasks[1].id, DAY + 6 * HOUR, 40],
  ];
  for (const [task, ago, minutes] of entries) {
    const start = new Date(Date.now() - ago).toISOString();
    const end = new Date(Date.now() - ago + minutes * 60000).toISOString();
    await execute("INSERT INTO time_log (task_id, started_at, ended_at, minutes) VALUES ($1, $2, $3, $4)", [task, start, end, minutes]);
  }
  await execute("INSERT INTO time_log (task_id, started_at) VALUES ($1, $2)", [tasks[0].id, new Date(Date.now() - 42 * 60000).toISOString()]);
  return tasks[0].id;
}

beforeAll(async () => {
  folders = mkdtempSync(join(tmpdir(), "tolvane-screens-"));
  s = await open_session({
    prepare: (configDir) => {
      mkdirSync(configDir, { recursive: true });
      writeFileSync(join(configDir, "privacy.json"), '{"assistant_history":true,"ai_requests":true,"welcome_seen":true}');
    },
  });
  await s.call("plugin:sql|load", { db: DB });
  mkdirSync(OUT, { recursive: true });
});
afterAll(async () => {
  await s?.close();
  if (folders) rmSync(folders, { recursive: true, force: true });
});

/** Waits until the page has settled: no request in flight for a while, nothing loading. */
async function settle() {
  await s.page.waitForLoadState("networkidle");
  await s.page.waitForFunction(() => !document.body.innerText.match(/\bLoading\b/));
  // Fonts and the last paint.
  await s.page.evaluate(() => document.fonts.ready.then(() => new Promise((done) => requestAnimationFrame(() => done(null)))));
}

/** Nothing on the screen says something went wrong. */
async function expect_no_errors() {
  const alerts = await s.page.getByRole("alert").allTextContents();
  expect(alerts.filter((text) => text.trim() !== "")).toEqual([]);
  expect(s.problems).toEqual([]);
}

async function picture(name: string) {
  await settle();
  await expect_no_errors();
  await s.page.screenshot({ path: join(OUT, name) });
}

describe("the README's screenshots", () => {
  it("shows the home page and a project's Overview, light and dark", async () => {
    const project = await add_projects();
    add_assistant_session(join(s.core.root, "home"), join(folders, "code", PROJECTS[0].name));
    const running_task = await log_time(project);
    const [task] = await select<{ title: string }>("SELECT title FROM tasks WHERE id = $1", [running_task]);
    const projects_link = s.page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Projects" });
    const last_card = s.page.getByRole("article", { name: `${PROJECTS[PROJECTS.length - 1].name} project` });

    // The timer was started in an earlier session: keep it running. From here on the
    // page moves only through its own links, since each new start would ask again.
    await s.open("/");
    await s.page.getByRole("button", { name: "Keep running" }).click();
    await s.page.getByRole("group", { name: "Timer" }).getByTitle(task.title, { exact: true }).waitFor();

    // The theme follows the desktop's light/dark setting, as it does by default; both
    // pictures of a page come from one visit.
    const use_theme = async (theme: "light" | "dark") => {
      await s.page.emulateMedia({ colorScheme: theme });
      await s.page.waitForFunction((dark) => document.documentElement.classList.contains("dark") === dark, theme === "dark");
    };
    await projects_link.click();
    await last_card.waitFor();
    for (const theme of ["light", "dark"] as const) {
      await use_theme(theme);
      await picture(`home-${theme}.png`);
    }

    await s.page.getByRole("article", { name: `${PROJECTS[0].name} project` }).getByRole("link").first().click();
    await s.page.waitForURL((url) => url.pathname === `/projects/${project}`);
    await s.page.getByRole("tab", { name: "Overview", exact: true }).waitFor();
    for (const theme of ["dark", "light"] as const) {
      await use_theme(theme);
      await picture(`project-overview-${theme}.png`);
    }
  });
});

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { start_core, type CoreOptions, type CoreProcess } from "../core_process";

// Debian's Chromium, headless, with a fresh profile and nothing that phones home,
// against the program's browser host started for this test file.

export const CHROMIUM = process.env.TOLVANE_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
  "--disable-default-apps",
  "--disable-extensions",
  "--no-default-browser-check",
  "--disable-domain-reliability",
  "--disable-client-side-phishing-detection",
  "--metrics-recording-only",
];

export interface Session {
  core: CoreProcess;
  context: BrowserContext;
  page: Page;
  problems: string[];
  /** Opens a path of the app in the page, keeping the session's token. */
  open: (path: string) => Promise<void>;
  /** Calls a command through the host, as the page would. */
  call: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  close: () => Promise<void>;
}

/** One call to a running core over its `/ipc` endpoint, as the page makes it. */
export async function call_core<T>(core: CoreProcess, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const response = await fetch(`${core.baseUrl}/ipc`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Tolvane-Token": core.token },
    body: JSON.stringify({ cmd, args }),
  });
  const reply = (await response.json()) as { ok?: T; error?: string };
  if ("error" in reply) throw new Error(reply.error);
  return reply.ok as T;
}

/** Resolves once the page has handled everything sent to it so far (key presses, a
 * colour-scheme change), rendered what that changed and drawn the next frame: the moment
 * to check that something did not happen, with no pause that a slow machine could outrun.
 * Work that waits on the program (a command's answer) is not covered; wait for its result. */
export function after_next_frame(page: Page): Promise<void> {
  return page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0))));
}

export async function open_session(options: CoreOptions = {}): Promise<Session> {
  const core = await start_core(options);
  const profile = mkdtempSync(join(tmpdir(), "tolvane-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1200, height: 800 },
    colorScheme: "light",
  });
  // Only the program's own loopback origin may be reached.
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.origin === core.baseUrl) return route.continue();
    return route.abort();
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const problems: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(core.url);

  const call = <T,>(cmd: string, args: Record<string, unknown> = {}) => call_core<T>(core, cmd, args);

  const session: Session = {
    core,
    context,
    page,
    problems,
    open: async (path) => {
      await session.page.goto(`${core.baseUrl}${path}`);
    },
    call,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
      await core.stop();
    },
  };
  return session;
}

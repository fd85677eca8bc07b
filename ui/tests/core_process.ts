import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

// Starts the real program's browser host with its own temporary home and configuration
// folders, and reads the one line it prints when it is ready.

export interface CoreProcess {
  url: string;
  baseUrl: string;
  token: string;
  root: string;
  configDir: string;
  stop: () => Promise<void>;
  /** Sends the program a signal (SIGKILL: it ends at once, as in a crash). */
  kill: (signal: NodeJS.Signals) => void;
}

export function core_binary(): string {
  return process.env.TOLVANE_BINARY ?? resolve(import.meta.dirname, "../../build/tolvane");
}

/** What the program needs of the test's session besides its own folders: the D-Bus session
 * bus, which the keyring (Secret Service) is reached on. */
const SESSION_VARIABLES = ["DBUS_SESSION_BUS_ADDRESS"];

export interface CoreOptions {
  /** Variables added to the program's environment (dialog answers, a loopback API base), over the session's. */
  env?: Record<string, string>;
  /** Runs on the fresh configuration folder before the program starts. */
  prepare?: (configDir: string) => void;
}

export async function start_core(options: CoreOptions = {}): Promise<CoreProcess> {
  const root = mkdtempSync(join(tmpdir(), "tolvane-ui-"));
  const folders = { HOME: "home", XDG_CONFIG_HOME: "config", XDG_DATA_HOME: "data", XDG_CACHE_HOME: "cache", XDG_STATE_HOME: "state", XDG_RUNTIME_DIR: "runtime" };
  const env: Record<string, string> = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    LANG: "C.UTF-8",
  };
  // The session's bus, where its keyring answers (scripts/test-session starts both), as the
  // program finds it in a desktop session; a test may still give another.
  for (const name of SESSION_VARIABLES) {
    const value = process.env[name];
    if (value) env[name] = value;
  }
  for (const [name, folder] of Object.entries(folders)) {
    const path = join(root, folder);
    mkdirSync(path, { mode: 0o700 });
    env[name] = path;
  }
  Object.assign(env, options.env);
  const configDir = join(env.XDG_CONFIG_HOME, "dev.tolvane.app");
  options.prepare?.(configDir);
  const child: ChildProcess = spawn(core_binary(), ["--serve", "--port", "0"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr!.on("data", (chunk: Buffer) => (stderr += chunk.toString()));

  const url = await new Promise<string>((resolve_url, reject) => {
    let stdout = "";
    const timer = setTimeout(() => reject(new Error(`tolvane --serve printed no URL in time. ${stderr}`)), 15000);
    child.stdout!.on("data", (chunk: Buffer) => {
      stdout += chunk.toString();
      const line = stdout.split("\n").find((l) => l.startsWith("http://127.0.0.1:"));
      if (line) {
        clearTimeout(timer);
        resolve_url(line.trim());
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`tolvane --serve ended with ${code} before it was ready. ${stderr}`));
    });
    child.on("error", (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
  const parsed = new URL(url);
  if (parsed.hostname !== "127.0.0.1") throw new Error(`The program printed a non-loopback address: ${url}`);
  const token = parsed.hash.replace(/^#token=/, "");

  const stop = () =>
    new Promise<void>((done) => {
      const finish = () => {
        rmSync(root, { recursive: true, force: true });
        done();
      };
      if (child.exitCode !== null || child.signalCode !== null) return finish();
      const kill = setTimeout(() => child.kill("SIGKILL"), 5000);
      child.once("exit", () => {
        clearTimeout(kill);
        finish();
      });
      child.kill("SIGTERM");
    });

  return { url, baseUrl: parsed.origin, token, root, configDir, stop, kill: (signal) => void child.kill(signal) };
}

import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

// Starts the real program's browser host with its own temporary home and configuration
// folders, and reads the one line it prints when it is ready.

export interface CoreProcess {
  /** The address the program printed last (a restart prints its own). */
  url: string;
  baseUrl: string;
  token: string;
  root: string;
  configDir: string;
  stop: () => Promise<void>;
  /** Sends the program a signal (SIGKILL: it ends at once, as in a crash). */
  kill: (signal: NodeJS.Signals) => void;
  /** Waits for the next address the program prints (after a restart it asked for itself). */
  next_address: () => Promise<void>;
  /** Starts the program again in the same folders, once the last start has ended. */
  start_again: () => Promise<void>;
  /** Resolves once the program has ended (after a signal sent with `kill`). */
  exited: () => Promise<void>;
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
  /** Starts without "--port", at the address the program keeps from one start to the next
   * (a free port below the range the system hands out for connections, so that none of
   * them takes it between two starts); by default every start asks for a fresh one. */
  keptAddress?: boolean;
}

/** A port on 127.0.0.1 free now, below the system's range for outgoing connections. */
async function free_port_below_the_ephemeral_range(): Promise<number> {
  const [low] = readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/).map(Number);
  const bottom = low > 10000 ? 10000 : 1024;
  for (let i = 0; i < 200; i++) {
    const port = bottom + Math.floor(Math.random() * (low - bottom));
    const free = await new Promise<boolean>((done) => {
      const server = createServer();
      server.once("error", () => done(false));
      server.listen(port, "127.0.0.1", () => server.close(() => done(true)));
    });
    if (free) return port;
  }
  throw new Error("No free port below the ephemeral range was found.");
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
  const args = ["--serve"];
  if (options.keptAddress) {
    mkdirSync(configDir, { recursive: true, mode: 0o700 });
    writeFileSync(join(configDir, "serve-port"), `${await free_port_below_the_ephemeral_range()}\n`, { mode: 0o600 });
  } else {
    args.push("--port", "0");
  }

  let child: ChildProcess;
  let stderr = "";
  let stdout = "";
  let read = 0;
  let waiting: ((line: string) => void) | null = null;
  // Hands the next address line to the one waiting for it; one printed while nobody waits
  // stays for the next wait (a restart may print it before the test asks).
  const take_line = () => {
    const lines = stdout.slice(read).split("\n");
    for (let i = 0; i < lines.length - 1; i++) {
      const is_address = lines[i].startsWith("http://127.0.0.1:");
      if (is_address && !waiting) return;
      read += lines[i].length + 1;
      if (is_address && waiting) {
        const done = waiting;
        waiting = null;
        done(lines[i].trim());
        return;
      }
    }
  };
  const launch = () => {
    stdout = "";
    read = 0;
    child = spawn(core_binary(), args, { env, stdio: ["ignore", "pipe", "pipe"] });
    child.stderr!.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
    child.stdout!.on("data", (chunk: Buffer) => {
      stdout += chunk.toString();
      take_line();
    });
  };
  const address = () =>
    new Promise<string>((resolve_url, reject) => {
      const timer = setTimeout(() => reject(new Error(`tolvane --serve printed no URL in time. ${stderr}`)), 15000);
      const ended = (code: number | null) => {
        clearTimeout(timer);
        reject(new Error(`tolvane --serve ended with ${code} before it was ready. ${stderr}`));
      };
      child.once("exit", ended);
      child.once("error", (error) => {
        clearTimeout(timer);
        reject(error);
      });
      waiting = (line) => {
        clearTimeout(timer);
        child.off("exit", ended);
        resolve_url(line);
      };
      take_line();
    });

  const core = { root, configDir } as CoreProcess;
  const take_address = (url: string) => {
    const parsed = new URL(url);
    if (parsed.hostname !== "127.0.0.1") throw new Error(`The program printed a non-loopback address: ${url}`);
    Object.assign(core, { url, baseUrl: parsed.origin, token: parsed.hash.replace(/^#token=/, "") });
  };
  launch();
  take_address(await address());

  const ended = () => child.exitCode !== null || child.signalCode !== null;
  const stop = () =>
    new Promise<void>((done) => {
      const finish = () => {
        rmSync(root, { recursive: true, force: true });
        done();
      };
      if (ended()) return finish();
      const kill = setTimeout(() => child.kill("SIGKILL"), 5000);
      child.once("exit", () => {
        clearTimeout(kill);
        finish();
      });
      child.kill("SIGTERM");
    });

  return Object.assign(core, {
    stop,
    kill: (signal: NodeJS.Signals) => void child.kill(signal),
    next_address: async () => take_address(await address()),
    start_again: async () => {
      if (!ended()) await new Promise((done) => child.once("exit", done));
      launch();
      take_address(await address());
    },
    exited: async () => {
      if (!ended()) await new Promise((done) => child.once("exit", done));
    },
  });
}

/** Prepares a configuration folder whose privacy choices are made and whose welcome was
 * seen, so the page opens straight on its screens. */
export function privacy_chosen({ ai_requests = false, assistant_history = false } = {}): (configDir: string) => void {
  return (configDir) => {
    mkdirSync(configDir, { recursive: true });
    writeFileSync(join(configDir, "privacy.json"), JSON.stringify({ assistant_history, ai_requests, welcome_seen: true }));
  };
}

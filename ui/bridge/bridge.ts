// The page's one way to the native core. Inside the desktop window the host's script
// message handler carries each call; in a browser the loopback host's POST /ipc does.
// Every call resolves with the command's JSON result or rejects with one sentence.

type Reply = { ok?: unknown; error?: unknown };

interface DesktopHandler {
  /** Takes the call as its JSON text, which crosses to the window as one string (an
   * object would be rebuilt as objects on the other side only to be turned back into
   * text); answers with the reply's JSON text. */
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tolvane?: DesktopHandler } };
    __tolvane_event?: (event: unknown) => void;
  }
}

const TOKEN_KEY = "tolvane:token";

type BrowserTarget = { baseUrl: string; token: string | null };
let configured: BrowserTarget | null = null;

/** Points the browser transport at a given host and token (used where the page has no
 * location of its own, such as tests running in Node). */
export function configure_bridge(target: { baseUrl: string; token: string }): void {
  configured = { baseUrl: target.baseUrl.replace(/\/+$/, ""), token: target.token };
}

function desktop_handler(): DesktopHandler | undefined {
  if (typeof window === "undefined") return undefined;
  return window.webkit?.messageHandlers?.tolvane;
}

/** Which host carries the page's calls: the desktop window's script message handler,
 * or the loopback browser host's POST /ipc. What the page can offer depends on it: only
 * the desktop window shows file dialogs and has a global hotkey. */
export type HostKind = "desktop" | "browser";

export function host_kind(): HostKind {
  return desktop_handler() !== undefined ? "desktop" : "browser";
}

/** True when the page runs inside the desktop window. */
export function has_desktop_bridge(): boolean {
  return host_kind() === "desktop";
}

/** Takes the "#token=…" fragment of the browser host's address, at load and whenever the
 * address changes (the user pasting the address the program printed into an open tab), and
 * removes it from the address, so the token is not left in the history. The token is kept
 * in the local storage of the page's origin (127.0.0.1 and the host's port), where only
 * pages the host serves can read it: every tab finds it there, one opened from a link too,
 * and the host keeps it from one start to the next. A new token given to an open tab loads
 * the page again, as opening the address would: what it read under the old one was refused. */
export function take_token_from_location(): void {
  if (typeof window === "undefined" || typeof location === "undefined") return;
  const loading = !watching_location;
  if (loading) {
    watching_location = true;
    window.addEventListener("hashchange", take_token_from_location);
  }
  const match = /^#token=([^&]+)/.exec(location.hash);
  if (!match) return;
  let token: string;
  try {
    token = decodeURIComponent(match[1]);
  } catch {
    return;
  }
  const changed = token !== browser_target().token;
  memory_token = token;
  let kept = true;
  try {
    localStorage.setItem(TOKEN_KEY, token);
  } catch {
    // Storage may be unavailable; this tab then keeps the token in memory only.
    kept = false;
  }
  history.replaceState(history.state, "", location.pathname + location.search);
  if (!loading && changed && kept) location.reload();
  else if (events_started) open_events();
}

let memory_token: string | null = null;
let watching_location = false;

function browser_target(): BrowserTarget {
  if (configured) return configured;
  let token: string | null = memory_token;
  try {
    token = localStorage.getItem(TOKEN_KEY) ?? token;
  } catch {
    // Fall back to the token kept in memory.
  }
  return { baseUrl: "", token };
}

const REFUSED = "This page is not allowed to talk to Tolvane";
const UNREACHABLE = "Tolvane is not reachable. Check that the program is still running.";
const ANSWERED_WITH_STATUS = "Tolvane answered with HTTP status";

/** True for the rejection of a call the host refused because the page's token is wrong or missing. */
export function refused_by_host(reason: unknown): boolean {
  return typeof reason === "string" && reason.startsWith(REFUSED);
}

/** True for the rejection of a call the program did not answer: it is not running, or its
 * host gave no reply of its own. */
export function unanswered_by_host(reason: unknown): boolean {
  return reason === UNREACHABLE || (typeof reason === "string" && reason.startsWith(ANSWERED_WITH_STATUS));
}

function message_of(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error && reason.message) return reason.message;
  return String(reason);
}

function settle<T>(raw: unknown): T {
  let reply: Reply;
  try {
    reply = (typeof raw === "string" ? JSON.parse(raw) : raw) as Reply;
  } catch {
    throw "The program sent a reply that could not be read.";
  }
  if (reply === null || typeof reply !== "object") throw "The program sent a reply that could not be read.";
  if ("error" in reply) throw message_of(reply.error);
  if (!("ok" in reply)) throw "The program sent a reply that could not be read.";
  return reply.ok as T;
}

async function post_to_browser_host(message: string): Promise<unknown> {
  const target = browser_target();
  let response: Response;
  try {
    response = await fetch(`${target.baseUrl}/ipc`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tolvane-Token": target.token ?? "" },
      body: message,
      credentials: "omit",
    });
  } catch {
    throw UNREACHABLE;
  }
  if (response.status === 403) {
    throw target.token
      ? `${REFUSED}: its token is not the one Tolvane was started with. Open the address the program printed last, in this tab or a new one.`
      : `${REFUSED}. Open the address the program printed.`;
  }
  const text = await response.text();
  if (!response.ok && !text) throw `${ANSWERED_WITH_STATUS} ${response.status}.`;
  return text;
}

/** A value given as the JSON its call carries for it, in parts made by the caller and kept:
 * a large text sent more than once (a checkpoint's snapshot) is then not encoded again on
 * every call. */
export class JsonText {
  /** The JSON is these parts joined. */
  constructor(readonly parts: readonly string[]) {}

  static of_string(text: string): JsonText {
    return new JsonText([JSON.stringify(text)]);
  }
}

/** Calls a native command (or a command-set command such as "plugin:sql|select"). */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  // JSON drops undefined values the same way in both transports.
  return invoke_with_json<T>(cmd, [JSON.stringify(args)]);
}

/** Calls a command with its arguments given as the JSON of an object, in parts which the
 * caller has made (from kept ones, see JsonText). */
export async function invoke_with_json<T>(cmd: string, args_json: readonly string[]): Promise<T> {
  // The parts are joined once, into one flat string: a large message is then made with one
  // copy, and Chromium hands a flat body to the network about twice as fast as one made of
  // concatenated pieces.
  const message = ['{"cmd":', JSON.stringify(cmd), ',"args":', ...args_json, "}"].join("");
  const handler = desktop_handler();
  let raw: unknown;
  try {
    raw = handler ? await handler.postMessage(message) : await post_to_browser_host(message);
  } catch (reason) {
    throw message_of(reason);
  }
  return settle<T>(raw);
}

type Listener = (payload: unknown) => void;
const listeners = new Map<string, Set<Listener>>();
let events_started = false;

function dispatch_event(event: unknown): void {
  let parsed = event;
  if (typeof event === "string") {
    try {
      parsed = JSON.parse(event);
    } catch {
      return;
    }
  }
  if (!parsed || typeof parsed !== "object") return;
  const { channel, payload } = parsed as { channel?: unknown; payload?: unknown };
  if (typeof channel !== "string") return;
  for (const listener of [...(listeners.get(channel) ?? [])]) listener(payload);
}

let source: EventSource | null = null;

function start_events(): void {
  if (events_started || typeof window === "undefined") return;
  events_started = true;
  window.__tolvane_event = dispatch_event;
  open_events();
}

/** (Re)opens the browser host's event stream with the page's token. */
function open_events(): void {
  if (desktop_handler() || typeof EventSource === "undefined") return;
  source?.close();
  const target = browser_target();
  if (!target.token) return;
  source = new EventSource(`${target.baseUrl}/events?token=${encodeURIComponent(target.token)}`);
  source.onmessage = (message) => dispatch_event(message.data);
}

/** Subscribes to events the host sends on a channel; returns the unsubscribe function. */
export function listen(channel: string, callback: Listener): () => void {
  start_events();
  let set = listeners.get(channel);
  if (!set) {
    set = new Set();
    listeners.set(channel, set);
  }
  set.add(callback);
  return () => {
    listeners.get(channel)?.delete(callback);
  };
}

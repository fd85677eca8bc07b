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
/** The browser host's tokens are 64 lowercase hexadecimal digits (256 random bits). */
const TOKEN_SHAPE = /^[0-9a-f]{64}$/;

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
 * removes it from the address, so the token is not left in the history. A token given so
 * is only offered: it replaces the tab's own once the host has shown that it holds it (any
 * page may open the address with a fragment of its choosing), and never a token the host
 * still holds; a tab with no token at all takes it at once. The token is kept in the local
 * storage of the page's origin (127.0.0.1 and the host's port), where only pages the host
 * serves can read it: every tab finds it there, one opened from a link too, and the host
 * keeps it from one start to the next. A new token taken by an open tab loads the page
 * again, as opening the address would: what it read under the old one was refused. */
export function take_token_from_location(): void {
  if (typeof window === "undefined" || typeof location === "undefined") return;
  const loading = !watching_location;
  if (loading) {
    watching_location = true;
    window.addEventListener("hashchange", take_token_from_location);
  }
  const match = /^#token=([^&]+)/.exec(location.hash);
  if (!match) return;
  history.replaceState(history.state, "", location.pathname + location.search);
  let token: string;
  try {
    token = decodeURIComponent(match[1]);
  } catch {
    return;
  }
  if (!TOKEN_SHAPE.test(token) || token === stored_token()) return;
  const reload_or_reopen = () => {
    if (!loading && stored_token() === token && !memory_only) location.reload();
    else if (events_started) open_events();
  };
  if (stored_token() === null) {
    // With no token of its own the tab has none to lose: it takes this one at once.
    keep_token(token);
    return reload_or_reopen();
  }
  offered = token;
  prove_host(base_url()).then(
    (taken) => {
      if (taken.which === "offered") reload_or_reopen();
    },
    () => undefined,
  );
}

let memory_token: string | null = null;
// True once the browser's storage refused the token: this tab then holds it in memory only.
let memory_only = false;
let watching_location = false;
// A token from the address that the host has not yet shown it holds.
let offered: string | null = null;

function base_url(): string {
  return configured ? configured.baseUrl : "";
}

/** The page's own token: the one configured, else the one kept for the origin. */
function stored_token(): string | null {
  if (configured) return configured.token;
  if (memory_only) return memory_token;
  try {
    return localStorage.getItem(TOKEN_KEY) ?? memory_token;
  } catch {
    return memory_token;
  }
}

function keep_token(token: string): void {
  memory_token = token;
  try {
    localStorage.setItem(TOKEN_KEY, token);
  } catch {
    // Storage may be unavailable; this tab then keeps the token in memory only.
    memory_only = true;
  }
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

/** True for a rejection the bridge made itself rather than the command: the host refused
 * the page (or could not prove it is Tolvane), or did not answer. Such a sentence is shown
 * as it stands, never as the failure of what the call was for (reading the keyring, say). */
export function failed_in_bridge(reason: unknown): boolean {
  return refused_by_host(reason) || unanswered_by_host(reason);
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

function refusal(token: string | null): string {
  return token
    ? `${REFUSED}: its token is not the one Tolvane was started with. Open the address the program printed last, in this tab or a new one.`
    : `${REFUSED}. Open the address the program printed.`;
}

// The page never sends its token: whatever listens on the host's port while the program
// is down would have it. Each call carries a proof made from it instead (an HMAC-SHA256
// keyed with it over the method, the path, the time, a random nonce and the body's
// SHA-256), which the host accepts once, within a short window and only when made after it
// began listening. And before a call leaves, the host proves that it holds the token (an
// HMAC of a challenge the page chose, asked once for the calls that start meanwhile), so the
// page's calls themselves (their titles, their statements, an API key being saved) go only
// to the program: whatever took the port since the last answer cannot prove it.

const encoder = new TextEncoder();
const keys = new Map<string, Promise<CryptoKey>>();

type Proven = { token: string; which: "stored" | "offered" };
let proving: { about: string; answer: Promise<Proven> } | null = null;

function subtle(): SubtleCrypto {
  // Present wherever the page is served by the host: 127.0.0.1 is a secure context.
  const crypto_api = globalThis.crypto?.subtle;
  if (!crypto_api) throw `${REFUSED}. Open the address the program printed.`;
  return crypto_api;
}

function hex_of(bytes: ArrayBuffer | Uint8Array): string {
  let out = "";
  for (const byte of bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)) out += byte.toString(16).padStart(2, "0");
  return out;
}

function bytes_of_hex(hex: string): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.slice(i * 2, i * 2 + 2), 16);
  return bytes;
}

function random_hex(size: number): string {
  return hex_of(globalThis.crypto.getRandomValues(new Uint8Array(size)));
}

function key_of(token: string): Promise<CryptoKey> {
  let key = keys.get(token);
  if (!key) {
    key = subtle().importKey("raw", bytes_of_hex(token), { name: "HMAC", hash: "SHA-256" }, false, ["sign", "verify"]);
    keys.set(token, key);
  }
  return key;
}

/** "TIME.NONCE.DIGEST.MAC", as the host checks it (src/host/browser/call_proof.h). */
async function call_proof(token: string, method: string, path: string, body: Uint8Array<ArrayBuffer>): Promise<string> {
  const time = String(Date.now());
  const nonce = random_hex(16);
  const [digest, key] = await Promise.all([subtle().digest("SHA-256", body), key_of(token)]);
  const digest_hex = hex_of(digest);
  const text = `tolvane call\n${method}\n${path}\n${time}\n${nonce}\n${digest_hex}`;
  const mac = await subtle().sign("HMAC", key, encoder.encode(text));
  return `${time}.${nonce}.${digest_hex}.${hex_of(mac)}`;
}

/** Asks the host at baseUrl to prove that it holds the page's token or the one offered by
 * the address, and takes the offered one when the host holds it. Resolves with the token it
 * holds; rejects with the bridge's sentence when it is unreachable or holds neither. Calls
 * that start while the question is out wait for the same answer. */
function prove_host(baseUrl: string): Promise<Proven> {
  // A question asked about other tokens does not answer this one.
  const about = `${baseUrl}\n${stored_token()}\n${offered}`;
  if (proving?.about !== about) {
    const asked = { about, answer: ask_host(baseUrl) };
    proving = asked;
    const done = () => {
      if (proving === asked) proving = null;
    };
    asked.answer.then(done, done);
  }
  return proving.answer;
}

async function ask_host(baseUrl: string): Promise<Proven> {
  const stored = stored_token();
  const candidates = [stored, offered].filter((token): token is string => token !== null && TOKEN_SHAPE.test(token));
  if (candidates.length === 0) throw refusal(stored);
  const challenge = random_hex(16);
  let answer: string;
  try {
    const response = await fetch(`${baseUrl}/identity?challenge=${challenge}`, {
      credentials: "omit",
      cache: "no-store",
      redirect: "error",
    });
    if (response.status === 403) throw refusal(stored);
    if (!response.ok) throw `${ANSWERED_WITH_STATUS} ${response.status}.`;
    answer = await response.text();
  } catch (reason) {
    throw typeof reason === "string" ? reason : UNREACHABLE;
  }
  if (/^[0-9a-f]{64}$/.test(answer)) {
    const signed = encoder.encode(`tolvane host\n${challenge}`);
    for (const token of candidates) {
      if (!(await subtle().verify("HMAC", await key_of(token), bytes_of_hex(answer), signed))) continue;
      const which = token === stored ? "stored" : "offered";
      if (which === "offered") keep_token(token);
      // Whichever the host holds, the other is not the program's.
      offered = null;
      return { token, which };
    }
  }
  throw refusal(stored);
}

async function post_to_browser_host(message: string): Promise<unknown> {
  const baseUrl = base_url();
  const body = encoder.encode(message);
  for (let attempt = 0; ; attempt++) {
    const { token } = await prove_host(baseUrl);
    const proof = await call_proof(token, "POST", "/ipc", body);
    let response: Response;
    let text: string;
    try {
      response = await fetch(`${baseUrl}/ipc`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tolvane-Proof": proof },
        body,
        credentials: "omit",
      });
      text = response.status === 403 ? "" : await response.text();
    } catch {
      throw UNREACHABLE;
    }
    if (response.status === 403) {
      // A proof made just before the host started, or held back past its window: it is
      // made again once the host has proved itself again.
      if (attempt === 0) continue;
      throw refusal(token);
    }
    if (!response.ok && !text) throw `${ANSWERED_WITH_STATUS} ${response.status}.`;
    return text;
  }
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

// How long the page waits before it opens an event stream that ended again.
const EVENTS_RETRY_MS = 2000;
let events_generation = 0;

/** (Re)opens the browser host's event stream, with a proof of its own (an EventSource
 * cannot send headers, so it goes in the query). The browser's own reconnection would send
 * the same proof again, which the host refuses: a stream that ends is opened anew, with a
 * new proof, once the host has proved itself again. */
function open_events(): void {
  if (desktop_handler() || typeof EventSource === "undefined") return;
  source?.close();
  source = null;
  const generation = ++events_generation;
  const retry = () => {
    if (generation === events_generation) setTimeout(open_events, EVENTS_RETRY_MS);
  };
  const baseUrl = base_url();
  void (async () => {
    const { token } = await prove_host(baseUrl);
    const proof = await call_proof(token, "GET", "/events", new Uint8Array());
    if (generation !== events_generation) return;
    const opened = new EventSource(`${baseUrl}/events?proof=${proof}`);
    opened.onmessage = (message) => dispatch_event(message.data);
    opened.onerror = () => {
      opened.close();
      retry();
    };
    source = opened;
  })().catch(retry);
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

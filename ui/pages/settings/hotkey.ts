import { has_desktop_bridge, invoke, listen } from "../../bridge/bridge";
import { ACCELERATOR_CAPS } from "../../bridge/platform";

// The global hotkey: a system-wide shortcut, registered through the host's
// global-shortcut commands, that brings the window to the front from any application.

export const DEFAULT_HOTKEY = "CommandOrControl+Shift+P";

const BINDING_KEY = "tolvane:hotkey:binding";
const ENABLED_KEY = "tolvane:hotkey:enabled";
const WINDOW_LABEL = "main";

const hotkey_listeners = new Set<() => void>();
let registered: string | null = null;
let stop_listening: (() => void) | null = null;
// Registration changes run one after another, so two quick changes in Settings can
// never interleave their unregister and register calls and leave a key behind.
let queue: Promise<void> = Promise.resolve();

export function has_native_bridge(): boolean {
  return has_desktop_bridge();
}

function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function read_hotkey_binding(): string {
  return stored(BINDING_KEY) || DEFAULT_HOTKEY;
}

export function read_hotkey_enabled(): boolean {
  return stored(ENABLED_KEY) !== "false";
}

export function subscribe_hotkey_changes(listener: () => void): () => void {
  hotkey_listeners.add(listener);
  return () => {
    hotkey_listeners.delete(listener);
  };
}

export function notify_hotkey_changes(): void {
  for (const listener of [...hotkey_listeners]) listener();
}

/** Unminimizes, shows and focuses the window; failures end the sequence quietly. */
export async function bring_window_to_front(): Promise<void> {
  try {
    await invoke("plugin:window|unminimize", { label: WINDOW_LABEL });
  } catch {
    // Not minimised, or the window manager refused: showing may still work.
  }
  try {
    await invoke("plugin:window|show", { label: WINDOW_LABEL });
    await invoke("plugin:window|set_focus", { label: WINDOW_LABEL });
  } catch {
    // Nothing to tell the user: the key press simply had no effect.
  }
}

/** Removes this page's registration, if any; never fails. */
export async function unregister_hotkey(): Promise<void> {
  const accelerator = registered;
  if (accelerator) {
    try {
      const still = await invoke<boolean>("plugin:global-shortcut|is_registered", { shortcut: accelerator });
      if (still) await invoke("plugin:global-shortcut|unregister", { shortcuts: [accelerator] });
    } catch {
      // The host drops the page's keys when it reloads; nothing else to do here.
    }
  }
  stop_listening?.();
  stop_listening = null;
  registered = null;
}

/** Registers the accelerator in place of this page's previous one. */
export async function register_hotkey(accelerator: string): Promise<void> {
  await unregister_hotkey();
  const stop = listen("global-shortcut", (payload) => {
    const state = (payload as { state?: unknown } | null)?.state;
    if (state === "Pressed") void bring_window_to_front();
  });
  try {
    await invoke("plugin:global-shortcut|register", { shortcuts: [accelerator] });
  } catch (reason) {
    stop();
    throw reason;
  }
  registered = accelerator;
  stop_listening = stop;
}

async function apply_now(): Promise<void> {
  if (!has_native_bridge()) return;
  const enabled = read_hotkey_enabled();
  const binding = read_hotkey_binding();
  if (!enabled) {
    await unregister_hotkey();
    return;
  }
  try {
    await register_hotkey(binding);
  } catch (reason) {
    console.warn("Failed to register global shortcut:", reason);
  }
}

/** Makes the registration match the stored settings; never fails. */
export function apply_hotkey_settings(): Promise<void> {
  const run = queue.then(apply_now);
  queue = run.catch(() => undefined);
  return run;
}

function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    throw "The hotkey setting could not be saved in this window's storage.";
  }
}

export async function set_hotkey_binding(accelerator: string): Promise<void> {
  store(BINDING_KEY, accelerator);
  await apply_hotkey_settings();
  notify_hotkey_changes();
}

export async function set_hotkey_enabled(enabled: boolean): Promise<void> {
  store(ENABLED_KEY, enabled ? "true" : "false");
  await apply_hotkey_settings();
  notify_hotkey_changes();
}

const MODIFIER_KEYS = new Set(["Meta", "Control", "Alt", "Shift", "AltGraph", "OS"]);
const KEY_NAMES: Record<string, string> = {
  " ": "Space",
  Spacebar: "Space",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
};

type KeyEventLike = Pick<KeyboardEvent, "key" | "code" | "metaKey" | "ctrlKey" | "altKey" | "shiftKey">;

/** The accelerator text of a key combination, or null without a modifier or key. */
export function accelerator_from_key_event(event: KeyEventLike): string | null {
  const modifiers: string[] = [];
  if (event.metaKey || event.ctrlKey) modifiers.push("CommandOrControl");
  if (event.altKey) modifiers.push("Alt");
  if (event.shiftKey) modifiers.push("Shift");
  if (MODIFIER_KEYS.has(event.key) || modifiers.length === 0) return null;
  // A Latin letter or digit as typed (the global grab is by the character, so AZERTY's A
  // stays A); otherwise letters and digits by their position, so Shift (Shift+1 types "!")
  // or a non-Latin layout does not turn them into another character.
  const physical = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(event.code ?? "");
  let key: string;
  if (/^[A-Za-z0-9]$/.test(event.key)) key = event.key.toUpperCase();
  else if (physical) key = physical[1] ?? physical[2];
  else if (event.key.length === 1 && event.key !== " ") key = event.key.toUpperCase();
  else key = KEY_NAMES[event.key] ?? event.key;
  if (!key || key === "Unidentified" || key === "Dead") return null;
  return [...modifiers, key].join("+");
}

/** The accelerator as key caps, e.g. "Ctrl Shift P". */
export function format_accelerator(accelerator: string): string {
  return accelerator
    .split("+")
    .map((piece) => ACCELERATOR_CAPS[piece] ?? piece)
    .join(" ");
}

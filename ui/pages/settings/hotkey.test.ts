import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  DEFAULT_HOTKEY,
  accelerator_from_key_event,
  apply_hotkey_settings,
  format_accelerator,
  read_hotkey_binding,
  read_hotkey_enabled,
  set_hotkey_binding,
  set_hotkey_enabled,
  unregister_hotkey,
} from "./hotkey";

// Generous under a loaded machine; the conditions settle within milliseconds.
const WAIT = { timeout: 5000 };

type Keys = Partial<Pick<KeyboardEvent, "key" | "code" | "metaKey" | "ctrlKey" | "altKey" | "shiftKey">>;
const key = (keys: Keys) => ({ key: "", code: "", metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...keys });

describe("accelerator_from_key_event", () => {
  it.each([
    ["Meta+Shift+K", key({ key: "K", code: "KeyK", metaKey: true, shiftKey: true }), "CommandOrControl+Shift+K"],
    ["Control+Alt+Space", key({ key: " ", code: "Space", ctrlKey: true, altKey: true }), "CommandOrControl+Alt+Space"],
    ["Control+Right", key({ key: "ArrowRight", code: "ArrowRight", ctrlKey: true }), "CommandOrControl+Right"],
    ["arrows up, down, left", key({ key: "ArrowUp", code: "ArrowUp", ctrlKey: true }), "CommandOrControl+Up"],
    ["Down", key({ key: "ArrowDown", code: "ArrowDown", altKey: true }), "Alt+Down"],
    ["Left", key({ key: "ArrowLeft", code: "ArrowLeft", shiftKey: true }), "Shift+Left"],
    ["Escape, Enter, Tab, Backspace stay", key({ key: "Backspace", code: "Backspace", ctrlKey: true }), "CommandOrControl+Backspace"],
    ["a function key keeps its name", key({ key: "F5", code: "F5", ctrlKey: true }), "CommandOrControl+F5"],
    ["a lower-case letter is upper-cased", key({ key: "p", code: "KeyP", ctrlKey: true, shiftKey: true }), "CommandOrControl+Shift+P"],
    ["Shift+digit keeps the digit", key({ key: "!", code: "Digit1", ctrlKey: true, shiftKey: true }), "CommandOrControl+Shift+1"],
    ["a non-Latin layout records the key's place", key({ key: "л", code: "KeyK", ctrlKey: true }), "CommandOrControl+K"],
    ["AZERTY's A is A, wherever it sits", key({ key: "a", code: "KeyQ", ctrlKey: true, shiftKey: true }), "CommandOrControl+Shift+A"],
    ["punctuation by its character", key({ key: ",", code: "Comma", ctrlKey: true }), "CommandOrControl+,"],
    ["K alone", key({ key: "k", code: "KeyK" }), null],
    ["Shift alone", key({ key: "Shift", code: "ShiftLeft", shiftKey: true }), null],
    ["Control alone", key({ key: "Control", code: "ControlLeft", ctrlKey: true }), null],
    ["AltGraph", key({ key: "AltGraph", code: "AltRight", altKey: true }), null],
    ["Meta alone", key({ key: "Meta", code: "MetaLeft", metaKey: true }), null],
  ])("%s", (_name, event, expected) => {
    expect(accelerator_from_key_event(event)).toBe(expected);
  });
});

describe("format_accelerator", () => {
  it.each([
    [DEFAULT_HOTKEY, "Ctrl Shift P"],
    ["Cmd+Alt+Space", "Ctrl Alt Space"],
    ["Command+Option+K", "Ctrl Alt K"],
    ["Control+Right", "Ctrl Right"],
    ["Ctrl+F5", "Ctrl F5"],
    ["Shift+Tab", "Shift Tab"],
  ])("%s", (accelerator, expected) => {
    expect(format_accelerator(accelerator)).toBe(expected);
  });
});

describe("stored hotkey settings", () => {
  it.each([
    [null, true],
    ["true", true],
    ["false", false],
    ["no", true],
    ["", true],
  ])("enabled stored as %j reads %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("tolvane:hotkey:enabled", stored);
    expect(read_hotkey_enabled()).toBe(expected);
  });

  it("falls back to the default binding", () => {
    expect(read_hotkey_binding()).toBe(DEFAULT_HOTKEY);
    localStorage.setItem("tolvane:hotkey:binding", "CommandOrControl+Alt+J");
    expect(read_hotkey_binding()).toBe("CommandOrControl+Alt+J");
  });
});

// The desktop window's message handler, recording calls and answering as the host does.
// A registration resolves only when the test releases it, so calls can overlap.
function install_desktop_host() {
  const registered = new Set<string>();
  const calls: string[] = [];
  const held: (() => void)[] = [];
  const postMessage = vi.fn(async (message: string) => {
    const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
    calls.push(`${cmd} ${JSON.stringify(args)}`);
    if (cmd === "plugin:global-shortcut|register") {
      await new Promise<void>((release) => held.push(release));
      for (const s of args.shortcuts as string[]) registered.add(s);
      return JSON.stringify({ ok: null });
    }
    if (cmd === "plugin:global-shortcut|unregister") {
      for (const s of args.shortcuts as string[]) registered.delete(s);
      return JSON.stringify({ ok: null });
    }
    if (cmd === "plugin:global-shortcut|is_registered") return JSON.stringify({ ok: registered.has(args.shortcut as string) });
    return JSON.stringify({ ok: null });
  });
  window.webkit = { messageHandlers: { tolvane: { postMessage } } };
  const release_all = async () => {
    for (let i = 0; i < 20; i++) {
      while (held.length) held.shift()!();
      await new Promise((r) => setTimeout(r, 0));
    }
  };
  return { registered, calls, release_all };
}

describe("hotkey registration", () => {
  beforeEach(async () => {
    delete window.webkit;
    await unregister_hotkey();
  });
  afterEach(() => {
    delete window.webkit;
  });

  it("registers nothing outside the desktop window", async () => {
    const warn = vi.spyOn(console, "warn");
    await apply_hotkey_settings();
    expect(warn).not.toHaveBeenCalled();
  });

  it("two quick binding changes leave exactly the last one registered", async () => {
    const host = install_desktop_host();
    const first = set_hotkey_binding("CommandOrControl+Shift+A");
    const second = set_hotkey_binding("CommandOrControl+Shift+B");
    await host.release_all();
    await Promise.all([first, second]);
    expect([...host.registered]).toEqual(["CommandOrControl+Shift+B"]);
  });

  it("disabling unregisters and enabling registers the stored binding again", async () => {
    const host = install_desktop_host();
    const on = apply_hotkey_settings();
    await host.release_all();
    await on;
    expect([...host.registered]).toEqual([DEFAULT_HOTKEY]);
    await set_hotkey_enabled(false);
    expect(host.registered.size).toBe(0);
    const again = set_hotkey_enabled(true);
    await host.release_all();
    await again;
    expect([...host.registered]).toEqual([DEFAULT_HOTKEY]);
  });

  it("brings the window to the front on a press, not on the release", async () => {
    const host = install_desktop_host();
    const on = apply_hotkey_settings();
    await host.release_all();
    await on;
    host.calls.length = 0;
    window.__tolvane_event!({ channel: "global-shortcut", payload: { shortcut: DEFAULT_HOTKEY, id: 1, state: "Released" } });
    await new Promise((r) => setTimeout(r, 0));
    expect(host.calls).toEqual([]);
    window.__tolvane_event!({ channel: "global-shortcut", payload: { shortcut: DEFAULT_HOTKEY, id: 1, state: "Pressed" } });
    await vi.waitFor(() => expect(host.calls.length).toBe(3), WAIT);
    expect(host.calls).toEqual([
      'plugin:window|unminimize {"label":"main"}',
      'plugin:window|show {"label":"main"}',
      'plugin:window|set_focus {"label":"main"}',
    ]);
  });

  it("a refused binding stays stored and only warns", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    window.webkit = {
      messageHandlers: {
        tolvane: {
          postMessage: async (message: string) =>
            JSON.stringify(
              (JSON.parse(message) as { cmd: string }).cmd.endsWith("register")
                ? { error: "That key combination is taken." }
                : { ok: false },
            ),
        },
      },
    };
    await set_hotkey_binding("CommandOrControl+Alt+Q");
    expect(read_hotkey_binding()).toBe("CommandOrControl+Alt+Q");
    expect(warn).toHaveBeenCalledWith("Failed to register global shortcut:", "That key combination is taken.");
  });
});

import { beforeEach, describe, expect, it, vi } from "vitest";

// jsdom has no media queries; this one answers "(prefers-color-scheme: dark)" the way
// the desktop's setting would and lets the test flip it.
function install_dark_preference(initial: boolean) {
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const query = {
    matches: initial,
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.delete(listener),
  };
  window.matchMedia = vi.fn(() => query as unknown as MediaQueryList);
  return (dark: boolean) => {
    query.matches = dark;
    for (const listener of listeners) listener({ matches: dark } as MediaQueryListEvent);
  };
}

async function fresh_theme_module() {
  vi.resetModules();
  return import("./theme");
}

const root = () => document.documentElement.classList.contains("dark");

describe("theme", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, "system"],
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["Dark", "system"],
    ["blue", "system"],
  ])("stored %j reads as %s", async (stored, expected) => {
    install_dark_preference(false);
    if (stored !== null) localStorage.setItem("tolvane:theme", stored);
    const theme = await fresh_theme_module();
    expect(theme.read_theme()).toBe(expected);
  });

  it.each([
    ["system", false, false],
    ["system", true, true],
    ["light", true, false],
    ["dark", false, true],
  ] as const)("%s with the desktop dark=%s applies dark=%s", async (mode, desktop_dark, expected) => {
    install_dark_preference(desktop_dark);
    const theme = await fresh_theme_module();
    theme.set_theme(mode);
    expect(root()).toBe(expected);
  });

  it("choosing System removes the stored key", async () => {
    install_dark_preference(false);
    const theme = await fresh_theme_module();
    theme.set_theme("dark");
    expect(localStorage.getItem("tolvane:theme")).toBe("dark");
    theme.set_theme("system");
    expect(localStorage.getItem("tolvane:theme")).toBeNull();
  });

  it("follows the desktop's switch in System mode only", async () => {
    const flip = install_dark_preference(false);
    const theme = await fresh_theme_module();
    const heard = vi.fn();
    theme.subscribe_theme_changes(heard);
    theme.apply_theme();
    theme.watch_system_theme();
    theme.watch_system_theme();
    flip(true);
    expect(root()).toBe(true);
    expect(heard).toHaveBeenCalledTimes(1);

    theme.set_theme("light");
    heard.mockClear();
    flip(false);
    flip(true);
    expect(root()).toBe(false);
    expect(heard).not.toHaveBeenCalled();
  });
});

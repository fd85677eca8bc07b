import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { HotkeySettings } from "./hotkey_settings";
import { bind_app_shortcuts } from "../../app/shortcuts";
import { APP_EVENT_LISTENERS } from "../../kit/app_events";

// Generous under a loaded machine; the conditions settle within milliseconds.
const WAIT = { timeout: 5000 };

const recorder = () => screen.getByRole("button", { name: /Ctrl|Press a combo/ });

/** The desktop window's message handler, answering the global-shortcut commands. */
function install_desktop_handler() {
  const postMessage = vi.fn(async (message: string) =>
    JSON.stringify({ ok: (JSON.parse(message) as { cmd: string }).cmd === "plugin:global-shortcut|is_registered" ? true : null }),
  );
  window.webkit = { messageHandlers: { tolvane: { postMessage } } };
  return postMessage;
}

afterEach(() => {
  delete window.webkit;
});

describe("HotkeySettings in the browser host", () => {
  it("says that the hotkey needs the desktop window and offers no controls", () => {
    render(<HotkeySettings />);
    expect(
      screen.getByText("The global hotkey needs the desktop window; it cannot be set up from a browser."),
    ).toBeInTheDocument();
    expect(screen.queryByRole("checkbox", { name: "Enabled" })).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("HotkeySettings", () => {
  beforeEach(() => {
    install_desktop_handler();
  });

  it.each([
    ["Ctrl+Shift+K", { key: "K", code: "KeyK", ctrlKey: true, shiftKey: true }, "CommandOrControl+Shift+K", "Ctrl Shift K"],
    ["Ctrl+Alt+Space", { key: " ", code: "Space", ctrlKey: true, altKey: true }, "CommandOrControl+Alt+Space", "Ctrl Alt Space"],
    ["Meta+Right", { key: "ArrowRight", code: "ArrowRight", metaKey: true }, "CommandOrControl+Right", "Ctrl Right"],
  ])("records %s", async (_name, keys, stored, shown) => {
    render(<HotkeySettings />);
    await userEvent.click(recorder());
    expect(recorder()).toHaveTextContent("Press a combo…");
    fireEvent.keyDown(recorder(), keys);
    await vi.waitFor(() => expect(recorder()).toHaveTextContent(shown), WAIT);
    expect(localStorage.getItem("tolvane:hotkey:binding")).toBe(stored);
  });

  it("keeps recording on a lone key or modifier and stops on Escape without storing", async () => {
    render(<HotkeySettings />);
    await userEvent.click(recorder());
    fireEvent.keyDown(recorder(), { key: "k", code: "KeyK" });
    fireEvent.keyDown(recorder(), { key: "Shift", code: "ShiftLeft", shiftKey: true });
    expect(recorder()).toHaveTextContent("Press a combo…");
    fireEvent.keyDown(recorder(), { key: "Escape", code: "Escape" });
    expect(recorder()).toHaveTextContent("Ctrl Shift P");
    expect(localStorage.getItem("tolvane:hotkey:binding")).toBeNull();
  });

  it("keeps a recorded Ctrl+K away from the in-app shortcuts", async () => {
    const heard = vi.fn();
    APP_EVENT_LISTENERS.set("focus-search", new Set([heard]));
    const unbind = bind_app_shortcuts({ onOpenSettings: vi.fn(), onJumpToProject: vi.fn() });
    render(<HotkeySettings />);
    await userEvent.click(recorder());
    fireEvent.keyDown(recorder(), { key: "k", code: "KeyK", ctrlKey: true });
    await vi.waitFor(() => expect(localStorage.getItem("tolvane:hotkey:binding")).toBe("CommandOrControl+K"), WAIT);
    expect(heard).not.toHaveBeenCalled();
    unbind();
    APP_EVENT_LISTENERS.delete("focus-search");
  });

  it("stops recording when the recorder loses the focus", async () => {
    render(<HotkeySettings />);
    await userEvent.click(recorder());
    fireEvent.blur(recorder());
    expect(recorder()).toHaveTextContent("Ctrl Shift P");
  });

  it("disables Default at the default, and both controls while switched off", async () => {
    render(<HotkeySettings />);
    const reset = screen.getByRole("button", { name: "Default" });
    expect(reset).toBeDisabled();
    await userEvent.click(recorder());
    fireEvent.keyDown(recorder(), { key: "j", code: "KeyJ", ctrlKey: true, altKey: true });
    await vi.waitFor(() => expect(reset).toBeEnabled(), WAIT);

    await userEvent.click(screen.getByRole("checkbox", { name: "Enabled" }));
    await vi.waitFor(() => expect(localStorage.getItem("tolvane:hotkey:enabled")).toBe("false"), WAIT);
    expect(recorder()).toBeDisabled();
    expect(reset).toBeDisabled();

    await userEvent.click(screen.getByRole("checkbox", { name: "Enabled" }));
    await vi.waitFor(() => expect(recorder()).toBeEnabled(), WAIT);
    await userEvent.click(reset);
    await vi.waitFor(() => expect(recorder()).toHaveTextContent("Ctrl Shift P"), WAIT);
    expect(localStorage.getItem("tolvane:hotkey:binding")).toBe("CommandOrControl+Shift+P");
  });
});

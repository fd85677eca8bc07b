// @vitest-environment jsdom
import "@testing-library/jest-dom/vitest";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router";
import { WelcomeDialog } from "../../app/welcome_dialog";
import { PrivacySettings } from "../../pages/settings/privacy_settings";
import { connect_to_core } from "./connect";

configure({ asyncUtilTimeout: 5000 });

// Every read of the privacy file the components make, kept so a test can wait for the
// answers: what a component does with one runs before anything that waits on it later.
const privacy_reads = vi.hoisted(() => [] as Promise<unknown>[]);
vi.mock("../../bridge/commands/privacy", async (actual) => {
  const commands = await actual<typeof import("../../bridge/commands/privacy")>();
  return {
    ...commands,
    get_privacy: () => {
      const read = commands.get_privacy();
      privacy_reads.push(read);
      return read;
    },
  };
});

let privacy_file = "";
const write_privacy = (text: string) => writeFileSync(privacy_file, text);
const read_privacy = () => readFileSync(privacy_file, "utf8");

beforeEach(async () => {
  const { configDir } = await connect_to_core();
  privacy_file = join(configDir, "privacy.json");
  rmSync(privacy_file, { force: true });
});
afterEach(() => cleanup());

function show_welcome() {
  render(
    <MemoryRouter initialEntries={["/"]}>
      <Routes>
        <Route path="/" element={<p>Home page</p>} />
        <Route path="/settings" element={<p>Settings page</p>} />
      </Routes>
      <WelcomeDialog />
    </MemoryRouter>,
  );
}

const welcome = () => screen.findByRole("dialog", { name: "Pick up where you left off" });
const RECORD = /^\{"assistant_history":(true|false),"ai_requests":(true|false),"welcome_seen":(true|false)\}$/;

describe("WelcomeDialog", () => {
  it.each([
    ["Start with local tracking", "Home page"],
    ["Review privacy settings", "Settings page"],
  ])("%s stores welcome_seen and leads to the %s", async (button, page) => {
    show_welcome();
    await welcome();
    await userEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await screen.findByText(page)).toBeInTheDocument();
    expect(read_privacy()).toBe('{"assistant_history":false,"ai_requests":false,"welcome_seen":true}');
    expect(existsSync(privacy_file.replace("privacy.json", "privacy.pending.json"))).toBe(false);
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["a mouse-down beside the dialog", () => fireEvent.mouseDown(screen.getByRole("dialog").parentElement!)],
    ["the Close button", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
  ])("%s dismisses it without going to settings", async (_name, close) => {
    write_privacy('{"ai_requests":true}');
    show_welcome();
    await welcome();
    close();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByText("Home page")).toBeInTheDocument();
    // The other switches are kept as they were read.
    expect(read_privacy()).toBe('{"assistant_history":false,"ai_requests":true,"welcome_seen":true}');
  });

  it("stays closed once dismissed, and when the preferences cannot be read", async () => {
    for (const stored of ['{"welcome_seen":true}', "{not json"]) {
      write_privacy(stored);
      privacy_reads.length = 0;
      show_welcome();
      // The start-up read has been answered and the dialog has acted on the answer.
      await waitFor(() => expect(privacy_reads).toHaveLength(1));
      await act(() => Promise.allSettled(privacy_reads));
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(read_privacy()).toBe(stored);
      cleanup();
    }
  });

  it("shows a failed dismissal inside the dialog, changes nothing and lets the user retry", async () => {
    show_welcome();
    await welcome();
    write_privacy("[true, true, true, true]");
    await userEvent.click(screen.getByRole("button", { name: "Review privacy settings" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Privacy settings could not be read. Review them in Settings.");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(screen.getByText("Home page")).toBeInTheDocument();
    expect(read_privacy()).toBe("[true, true, true, true]");

    write_privacy("[true]");
    await userEvent.click(screen.getByRole("button", { name: "Start with local tracking" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(read_privacy()).toBe('{"assistant_history":true,"ai_requests":false,"welcome_seen":true}');
  });
});

describe("PrivacySettings", () => {
  it("saves one switch and keeps the others", async () => {
    write_privacy('{"welcome_seen":true}');
    let heard = 0;
    const listener = () => heard++;
    window.addEventListener("tolvane:privacy-changed", listener);
    render(<PrivacySettings />);
    const ai = await screen.findByRole("checkbox", { name: "Allow AI requests to Anthropic" });
    expect(ai).not.toBeChecked();
    await userEvent.click(ai);
    expect(await screen.findByText("Privacy preference saved.")).toBeInTheDocument();
    expect(ai).toBeChecked();
    expect(read_privacy()).toBe('{"assistant_history":false,"ai_requests":true,"welcome_seen":true}');
    await userEvent.click(screen.getByRole("checkbox", { name: "Read local assistant history" }));
    await waitFor(() => expect(heard).toBe(2));
    expect(read_privacy()).toMatch(RECORD);
    expect(read_privacy()).toBe('{"assistant_history":true,"ai_requests":true,"welcome_seen":true}');
    window.removeEventListener("tolvane:privacy-changed", listener);
  });

  it("shows an unreadable file's message with a retry and writes nothing", async () => {
    write_privacy('{"ai_requests":"yes"}');
    render(<PrivacySettings />);
    expect(await screen.findByText("Privacy settings could not be read. Review them in Settings.")).toHaveAttribute("role", "status");
    expect(screen.queryByRole("checkbox")).toBeNull();
    expect(read_privacy()).toBe('{"ai_requests":"yes"}');

    write_privacy('{"assistant_history":true}');
    await userEvent.click(screen.getByRole("button", { name: "Retry privacy settings" }));
    expect(await screen.findByRole("checkbox", { name: "Read local assistant history" })).toBeChecked();
    expect(screen.getByRole("status").textContent).toBe("");
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { NO_UPDATE_ENDPOINT, UpdatesSection } from "./updates_section";
import { check_updates, install_update, updates_configured, type UpdateStatus } from "../../bridge/commands/updates";
import { restart_app } from "../../bridge/commands/data";

vi.mock("../../bridge/commands/updates", () => ({ check_updates: vi.fn(), install_update: vi.fn(), updates_configured: vi.fn() }));
vi.mock("../../bridge/commands/data", () => ({ restart_app: vi.fn() }));

const button = (name: string) => screen.getByRole("button", { name });
const statuses = () => within(screen.getByRole("region", { name: "Updates" })).queryAllByRole("status").map((s) => s.textContent);
const OFFER: UpdateStatus = { configured: true, version: "0.2.0", notes: "Faster scans.\n<b>Fixed</b> the timer." };

beforeEach(() => {
  vi.mocked(updates_configured).mockResolvedValue({ configured: true, version: null, notes: null });
});
afterEach(() => vi.resetAllMocks());

describe("UpdatesSection check", () => {
  it.each([
    [{ configured: false, version: null, notes: null }, "Updates are not connected in this private beta build."],
    [{ configured: true, version: null, notes: null }, "You're up to date."],
    [OFFER, "Version 0.2.0 is available."],
  ])("answers %j with its sentence", async (status, sentence) => {
    vi.mocked(check_updates).mockResolvedValue(status);
    render(<UpdatesSection />);
    await userEvent.click(button("Check for updates"));
    await vi.waitFor(() => expect(statuses()).toEqual([sentence]));
    expect(screen.queryByRole("button", { name: /^Install/ }) !== null).toBe(status.version !== null);
  });

  it("shows a failed check's text and says Working… while it runs", async () => {
    let refuse!: (reason: unknown) => void;
    vi.mocked(check_updates).mockReturnValue(new Promise((_, reject) => (refuse = reject)));
    render(<UpdatesSection />);
    await userEvent.click(button("Check for updates"));
    expect(statuses()).toEqual(["Working…"]);
    expect(button("Check for updates")).toHaveAttribute("aria-disabled", "true");
    refuse("Could not check for updates: Could not resolve host");
    await vi.waitFor(() => expect(statuses()).toEqual(["Could not check for updates: Could not resolve host"]));
    expect(button("Check for updates")).not.toHaveAttribute("aria-disabled");
  });

  it("shows release notes as text with their line breaks, never as markup", async () => {
    vi.mocked(check_updates).mockResolvedValue(OFFER);
    const { container } = render(<UpdatesSection />);
    await userEvent.click(button("Check for updates"));
    const notes = await screen.findByText(/Faster scans\./);
    expect(notes.textContent).toBe("Faster scans.\n<b>Fixed</b> the timer.");
    expect(container.querySelector("b")).toBeNull();
    expect(notes).toHaveClass("whitespace-pre-wrap");
  });
});

describe("UpdatesSection install", () => {
  it("installs the offered version, then offers the restart", async () => {
    vi.mocked(check_updates).mockResolvedValue(OFFER);
    let finish!: (value: null) => void;
    vi.mocked(install_update).mockReturnValue(new Promise((resolve) => (finish = resolve)));
    vi.mocked(restart_app).mockReturnValue(new Promise<never>(() => undefined));
    render(<UpdatesSection />);
    await userEvent.click(button("Check for updates"));
    await userEvent.click(await screen.findByRole("button", { name: "Install 0.2.0" }));
    expect(install_update).toHaveBeenCalledWith("0.2.0");
    expect(statuses()).toEqual(["Working…", "Saving a backup, downloading and verifying the update…"]);
    finish(null);

    await vi.waitFor(() => expect(statuses()).toEqual(["Update installed. Restart to use it."]));
    expect(screen.queryByRole("button", { name: "Install 0.2.0" })).toBeNull();
    expect(screen.queryByText(/Faster scans/)).toBeNull();
    await userEvent.click(button("Restart now"));
    expect(restart_app).toHaveBeenCalledTimes(1);
  });

  it("keeps the offer and shows the refusal when the install fails", async () => {
    vi.mocked(check_updates).mockResolvedValue(OFFER);
    vi.mocked(install_update).mockRejectedValue("The available update changed. Check again before installing.");
    render(<UpdatesSection />);
    await userEvent.click(button("Check for updates"));
    await userEvent.click(await screen.findByRole("button", { name: "Install 0.2.0" }));
    await vi.waitFor(() => expect(statuses()).toEqual(["The available update changed. Check again before installing."]));
    expect(button("Install 0.2.0")).toBeEnabled();
    expect(screen.queryByRole("button", { name: "Restart now" })).toBeNull();
  });
});

describe("UpdatesSection automatic checks", () => {
  it.each([
    [null, true],
    ["on", true],
    ["off", false],
  ])("reads a stored %s as ticked %s, and stores each change", async (stored, ticked) => {
    if (stored !== null) localStorage.setItem("tolvane:auto-updates", stored);
    render(<UpdatesSection />);
    const box = screen.getByRole("checkbox", { name: "Check for updates when the app opens" });
    await vi.waitFor(() => expect(box).toBeEnabled());
    expect((box as HTMLInputElement).checked).toBe(ticked);
    await userEvent.click(box);
    expect(localStorage.getItem("tolvane:auto-updates")).toBe(ticked ? "off" : "on");
  });

  it.each([
    ["has no update endpoint", () => vi.mocked(updates_configured).mockResolvedValue({ configured: false, version: null, notes: null }), NO_UPDATE_ENDPOINT],
    ["has a broken update setting", () => vi.mocked(updates_configured).mockRejectedValue("Signed HTTPS updates are not configured."), "Signed HTTPS updates are not configured."],
  ])("is not offered, and says why, in a build that %s", async (_name, answer, sentence) => {
    answer();
    render(<UpdatesSection />);
    const box = screen.getByRole("checkbox", { name: "Check for updates when the app opens" });
    expect(await screen.findByText(sentence)).toBeInTheDocument();
    expect(box).toBeDisabled();
    expect((box as HTMLInputElement).checked).toBe(false);
    expect(box).toHaveAccessibleDescription(sentence);
    expect(check_updates).not.toHaveBeenCalled();
  });
});

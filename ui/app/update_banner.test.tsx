import { afterEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import { UpdateBanner } from "./update_banner";
import { check_updates } from "../bridge/commands/updates";

vi.mock("../bridge/commands/updates", () => ({ check_updates: vi.fn() }));

afterEach(() => vi.resetAllMocks());

describe("UpdateBanner", () => {
  it("announces a newer release once, at mount", async () => {
    vi.mocked(check_updates).mockResolvedValue({ configured: true, version: "0.2.0", notes: null });
    const { rerender } = render(<UpdateBanner />);
    expect(await screen.findByRole("status")).toHaveTextContent(
      "Tolvane 0.2.0 is available. Open Settings to review and install it.",
    );
    rerender(<UpdateBanner />);
    expect(check_updates).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["not configured", () => Promise.resolve({ configured: false, version: null, notes: null })],
    ["up to date", () => Promise.resolve({ configured: true, version: null, notes: null })],
    ["a failed check", () => Promise.reject("Could not check for updates: Could not resolve host")],
  ])("shows nothing when %s", async (_name, answer) => {
    vi.mocked(check_updates).mockImplementation(answer);
    const { container } = render(<UpdateBanner />);
    await vi.waitFor(() => expect(check_updates).toHaveBeenCalled());
    await new Promise((settle) => setTimeout(settle, 20));
    expect(container).toBeEmptyDOMElement();
  });

  it("does not check when checks at start are off", async () => {
    localStorage.setItem("tolvane:auto-updates", "off");
    const { container } = render(<UpdateBanner />);
    await new Promise((settle) => setTimeout(settle, 20));
    expect(check_updates).not.toHaveBeenCalled();
    expect(container).toBeEmptyDOMElement();
  });
});

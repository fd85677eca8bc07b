import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { LiveUrlEditor } from "./live_url_editor";

function setup(value: string | null, onSave = vi.fn(async (_url: string | null) => undefined)) {
  const user = userEvent.setup();
  render(<LiveUrlEditor value={value} folder="/home/me/site" onSave={onSave} />);
  return { user, onSave };
}

describe("LiveUrlEditor", () => {
  it("shows a stored link without its scheme and opens the editor with the value", async () => {
    const { user } = setup("https://orbit.example.com/app");
    const link = screen.getByTitle("Open https://orbit.example.com/app in browser");
    expect(link).toHaveTextContent("orbit.example.com/app");
    await user.click(screen.getByTitle("Edit live URL"));
    expect(screen.getByRole("textbox", { name: "Live website URL" })).toHaveValue("https://orbit.example.com/app");
    expect(screen.getByRole("textbox", { name: "Live website URL" })).toHaveFocus();
  });

  it.each([
    ["a bare host is stored as https", "orbit.example.com", ["https://orbit.example.com/"]],
    ["an empty field clears the link", "   ", [null]],
  ])("%s", async (_case, typed, saved) => {
    const { user, onSave } = setup(null);
    await user.click(screen.getByText("add live url"));
    await user.type(screen.getByRole("textbox", { name: "Live website URL" }), `${typed}{Enter}`);
    expect(onSave.mock.calls.map((call) => call[0])).toEqual(saved);
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("refuses an address that is not one, and Escape closes and clears the message", async () => {
    const { user, onSave } = setup(null);
    await user.click(screen.getByText("add live url"));
    await user.type(screen.getByRole("textbox", { name: "Live website URL" }), "not a url{Enter}");
    expect(screen.getByRole("alert")).toHaveTextContent("Enter a valid website address, such as https://example.com.");
    expect(onSave).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("add live url")).toBeInTheDocument();
  });

  it("a failed save stays in the editor with its message", async () => {
    const { user } = setup(null, vi.fn(async () => Promise.reject(new Error("database is locked"))));
    await user.click(screen.getByText("add live url"));
    await user.type(screen.getByRole("textbox", { name: "Live website URL" }), "orbit.example.com{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("database is locked");
    expect(screen.getByRole("textbox", { name: "Live website URL" })).toHaveValue("orbit.example.com");
  });

  it("Enter that confirms an input method's candidate does not save", async () => {
    const { user, onSave } = setup(null);
    await user.click(screen.getByText("add live url"));
    const field = screen.getByRole("textbox", { name: "Live website URL" });
    await user.type(field, "orbit.example.com");
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    fireEvent.keyDown(field, { key: "Enter", keyCode: 229 });
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSave).toHaveBeenCalledTimes(1);
  });
});

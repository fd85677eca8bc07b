import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { InlineEdit } from "./inline_edit";

function setup(value: string | null, multiline = false) {
  const onSave = vi.fn();
  const user = userEvent.setup();
  render(<InlineEdit value={value} onSave={onSave} multiline={multiline} ariaLabel="Focus" />);
  return { onSave, user, open: () => user.click(screen.getByRole("button", { name: "Focus" })) };
}

describe("InlineEdit", () => {
  it("shows the placeholder for an empty value", () => {
    render(<InlineEdit value="   " onSave={() => undefined} />);
    expect(screen.getByRole("button")).toHaveTextContent("Click to add…");
  });

  it("selects the whole text on entry", async () => {
    const { open } = setup("ship it");
    await open();
    const field = screen.getByRole("textbox") as HTMLInputElement;
    expect(field).toHaveFocus();
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 7]);
  });

  it.each([
    ["only spaces save null", "old", "   ", [null]],
    ["an unchanged value saves nothing", "same", "same", []],
    ["surrounding spaces are trimmed", "old", "  new  ", ["new"]],
    ["a null value left empty saves nothing", null, "", []],
    ["an empty-string value left empty saves null", "", "", [null]],
  ])("%s", async (_name, value, typed, saves) => {
    const { onSave, user, open } = setup(value);
    await open();
    await user.clear(screen.getByRole("textbox"));
    if (typed) await user.type(screen.getByRole("textbox"), typed);
    await user.tab();
    expect(onSave.mock.calls.map((call) => call[0])).toEqual(saves);
  });

  it("Escape after typing restores the old text and saves nothing", async () => {
    const { onSave, user, open } = setup("keep me");
    await open();
    await user.type(screen.getByRole("textbox"), " changed");
    await user.keyboard("{Escape}");
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.getByRole("button")).toHaveTextContent("keep me");
    await open();
    expect(screen.getByRole("textbox")).toHaveValue("keep me");
  });

  it("Enter saves once in a single-line field", async () => {
    const { onSave, user, open } = setup("a");
    await open();
    await user.type(screen.getByRole("textbox"), "b{Enter}");
    expect(onSave.mock.calls).toEqual([["ab"]]);
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("in a multiline field Shift+Enter adds a line and Enter saves", async () => {
    const { onSave, user, open } = setup("first", true);
    await open();
    const field = screen.getByRole("textbox");
    expect(field.tagName).toBe("TEXTAREA");
    await user.type(field, "{End}{Shift>}{Enter}{/Shift}second");
    expect(onSave).not.toHaveBeenCalled();
    await user.keyboard("{Enter}");
    expect(onSave.mock.calls).toEqual([["first\nsecond"]]);
  });

  it("with Enter adding lines, Enter and Shift+Enter add lines, Ctrl+Enter and Cmd+Enter save, and the hint says so", async () => {
    for (const save_key of ["{Control>}{Enter}{/Control}", "{Meta>}{Enter}{/Meta}"]) {
      const onSave = vi.fn();
      const user = userEvent.setup();
      const { unmount } = render(
        <InlineEdit value="first" onSave={onSave} multiline enterAddsLine hint="Ctrl+Enter to save" ariaLabel="Task description" />,
      );
      await user.click(screen.getByRole("button", { name: "Task description" }));
      const field = screen.getByRole("textbox", { name: "Task description" });
      expect(field).toHaveAccessibleDescription("Ctrl+Enter to save");
      await user.type(field, "{End}{Enter}second{Shift>}{Enter}{/Shift}third");
      expect(onSave).not.toHaveBeenCalled();
      expect(field).toHaveValue("first\nsecond\nthird");
      await user.keyboard(save_key);
      expect(onSave.mock.calls).toEqual([["first\nsecond\nthird"]]);
      unmount();
    }
  });

  it.each([
    ["Enter saves", "{Enter}", ["ab"]],
    ["Escape cancels", "{Escape}", []],
  ])("gives the focus back to the text when %s; leaving with Tab leaves it where it went", async (_name, key, saves) => {
    const onSave = vi.fn();
    const user = userEvent.setup();
    render(
      <>
        <InlineEdit value="a" onSave={onSave} ariaLabel="Task title" />
        <button type="button">Next</button>
      </>,
    );
    await user.click(screen.getByRole("button", { name: "Task title" }));
    await user.type(screen.getByRole("textbox"), `b${key}`);
    expect(onSave.mock.calls.map((call) => call[0])).toEqual(saves);
    expect(screen.getByRole("button", { name: "Task title" })).toHaveFocus();
    await user.click(screen.getByRole("button", { name: "Task title" }));
    await user.tab();
    expect(screen.getByRole("button", { name: "Next" })).toHaveFocus();
  });

  it("Enter that confirms an input method's candidate does not save", async () => {
    const { onSave, user, open } = setup("a");
    await open();
    const field = screen.getByRole("textbox");
    await user.type(field, "b");
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    fireEvent.keyDown(field, { key: "Enter", keyCode: 229 });
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.getByRole("textbox")).toHaveValue("ab");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSave.mock.calls).toEqual([["ab"]]);
  });
});

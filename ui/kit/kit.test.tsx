import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { join_class_names } from "./class_names";
import { AVATAR_GRADIENTS, ProjectAvatar, hash_name, make_initials } from "./project_avatar";
import { ProgressRing } from "./progress_ring";
import { Button } from "./button";
import { Input } from "./input";
import { Textarea } from "./textarea";
import { InlineEdit } from "./inline_edit";
import { UserText } from "./user_text";

describe("join_class_names", () => {
  it.each([
    ["a later padding replaces an earlier one", ["px-4 py-2", "px-2"], "py-2 px-2"],
    ["a later text size replaces an earlier one", ["text-sm font-medium", "text-xs"], "font-medium text-xs"],
    ["falsy values are dropped", ["a", false, null, undefined, "", "b"], "a b"],
    ["arrays and objects", [["a", ["b"]], { c: true, d: false }], "a b c"],
    ["different kinds both stay", ["px-2", "py-4"], "px-2 py-4"],
  ])("%s", (_name, values, expected) => {
    expect(join_class_names(...(values as Parameters<typeof join_class_names>))).toBe(expected);
  });

  it("lets a caller override a button's defaults", () => {
    render(<Button className="px-2">Go</Button>);
    const button = screen.getByRole("button", { name: "Go" });
    expect(button.className).toContain("px-2");
    expect(button.className).not.toContain("px-4");
    expect(button).toHaveAttribute("type", "button");
  });
});

describe("Button busy", () => {
  it.each([
    ["a click", (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Save" }))],
    ["Enter", (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Enter}")],
    ["Space", (user: ReturnType<typeof userEvent.setup>) => user.keyboard(" ")],
    ["Enter in the form's field", async (user: ReturnType<typeof userEvent.setup>) => {
      await user.click(screen.getByRole("textbox"));
      await user.keyboard("{Enter}");
    }],
  ])("refuses %s and keeps the focus where it was", async (_name, act) => {
    const clicked = vi.fn();
    const submitted = vi.fn((event: { preventDefault: () => void }) => event.preventDefault());
    render(
      <form onSubmit={submitted}>
        <input aria-label="Field" />
        <Button type="submit" busy onClick={clicked}>
          Save
        </Button>
      </form>,
    );
    const user = userEvent.setup();
    const button = screen.getByRole("button", { name: "Save" });
    button.focus();
    await act(user);
    expect(clicked).not.toHaveBeenCalled();
    expect(submitted).not.toHaveBeenCalled();
    expect(button).toHaveAttribute("aria-disabled", "true");
    expect(button).toHaveAttribute("aria-busy", "true");
    expect(document.activeElement).not.toBe(document.body);
  });

  it("acts again once it is no longer busy", async () => {
    const clicked = vi.fn();
    const { rerender } = render(<Button busy onClick={clicked}>Save</Button>);
    rerender(<Button onClick={clicked}>Save</Button>);
    await userEvent.setup().click(screen.getByRole("button", { name: "Save" }));
    expect(clicked).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Save" })).not.toHaveAttribute("aria-disabled");
  });
});

describe("make_initials", () => {
  it.each([
    ["atlas", "AT"],
    ["my cool app", "MA"],
    ["  spaced   out  ", "SO"],
    ["", ""],
    ["   ", ""],
    ["x", "X"],
  ])("%j", (name, expected) => {
    expect(make_initials(name)).toBe(expected);
  });
});

describe("hash_name", () => {
  it("is stable and non-negative", () => {
    expect(hash_name("atlas")).toBe(hash_name("atlas"));
    expect(hash_name("")).toBe(0);
    expect(hash_name("a")).toBe(97);
  });

  it("wraps like a signed 32-bit integer", () => {
    // (31 × 31 + ...) beyond 2^31 must wrap, not grow: "polygenelubricants" hashes to
    // the smallest 32-bit value.
    expect(hash_name("polygenelubricants")).toBe(2 ** 31);
    expect(AVATAR_GRADIENTS[hash_name("polygenelubricants") % AVATAR_GRADIENTS.length]).toBeDefined();
  });

  it("gives the same name the same tile", () => {
    const { container: first } = render(<ProjectAvatar icon={null} name="polygenelubricants" />);
    const { container: second } = render(<ProjectAvatar icon={null} name="polygenelubricants" />);
    const tile = first.firstElementChild!;
    expect(tile.className).toBe(second.firstElementChild!.className);
    expect(tile).toHaveAttribute("aria-hidden", "true");
    expect(tile.className).toMatch(/from-\w+-500\/30/);
  });

  it("shows the icon image when there is one", () => {
    render(<ProjectAvatar icon={{ data_url: "data:image/png;base64,AAAA" }} name="atlas" />);
    expect(screen.getByRole("img", { name: "atlas icon" })).toHaveAttribute("src", "data:image/png;base64,AAAA");
  });

  it("falls back to the initials when the image cannot be shown, and tries a new source again", () => {
    const broken = { data_url: "data:image/svg+xml;base64,bm90IGFuIGltYWdl" };
    const { container, rerender } = render(<ProjectAvatar icon={broken} name="mossland" />);
    fireEvent.error(screen.getByRole("img", { name: "mossland icon" }));
    expect(screen.queryByRole("img")).toBeNull();
    expect(container).toHaveTextContent(/^MO$/);
    // The same source again (a re-render with an equal icon) stays on the initials.
    rerender(<ProjectAvatar icon={{ ...broken }} name="mossland" />);
    expect(screen.queryByRole("img")).toBeNull();
    rerender(<ProjectAvatar icon={{ data_url: "data:image/png;base64,AAAA" }} name="mossland" />);
    expect(screen.getByRole("img", { name: "mossland icon" })).toHaveAttribute("src", "data:image/png;base64,AAAA");
  });
});

describe("ProgressRing", () => {
  it.each([
    [130, "100", "stroke-emerald-500"],
    [-5, "0", "stroke-foreground/70"],
    [74.6, "75", "stroke-emerald-500"],
    [74.4, "74", "stroke-blue-500"],
    [35, "35", "stroke-blue-500"],
    [34.4, "34", "stroke-foreground/70"],
  ])("%s percent", (percent, shown, colour) => {
    const { container } = render(<ProgressRing percent={percent} />);
    expect(container.textContent).toBe(`${shown}%`);
    const arc = container.querySelector('[data-testid="progress-arc"]')!;
    expect(arc.getAttribute("class")).toContain(colour);
  });

  it("paints the share of the circle", () => {
    const { container } = render(<ProgressRing percent={25} size={64} />);
    const arc = container.querySelector('[data-testid="progress-arc"]')!;
    const c = Number(arc.getAttribute("stroke-dasharray"));
    expect(Number(arc.getAttribute("stroke-dashoffset"))).toBeCloseTo(c * 0.75);
    // stroke width max(4, round(64 × 0.11)) = 7, so the radius is (64 − 7) / 2.
    expect(arc.getAttribute("r")).toBe("28.5");
  });
});

describe("text in either direction", () => {
  const HEBREW = "האם המטמון נשמר?";
  it.each([
    ["Input", () => render(<Input aria-label="Field" defaultValue={HEBREW} />), () => screen.getByRole("textbox")],
    ["Textarea", () => render(<Textarea aria-label="Field" defaultValue={HEBREW} />), () => screen.getByRole("textbox")],
    ["UserText", () => render(<UserText as="p">{HEBREW}</UserText>), () => screen.getByText(HEBREW)],
    ["InlineEdit shown", () => render(<InlineEdit value={HEBREW} ariaLabel="Title" onSave={() => undefined} />), () => screen.getByRole("button", { name: "Title" })],
    ["InlineEdit single-line field", async () => {
      render(<InlineEdit value={HEBREW} ariaLabel="Title" onSave={() => undefined} />);
      await userEvent.setup().click(screen.getByRole("button", { name: "Title" }));
    }, () => screen.getByRole("textbox")],
    ["InlineEdit multi-line field", async () => {
      render(<InlineEdit multiline value={HEBREW} ariaLabel="Title" onSave={() => undefined} />);
      await userEvent.setup().click(screen.getByRole("button", { name: "Title" }));
    }, () => screen.getByRole("textbox")],
  ])("%s takes its direction from the text itself", async (_name, show, element) => {
    await show();
    expect(element()).toHaveAttribute("dir", "auto");
  });

  it("lets a caller fix the direction of a field that holds a path", () => {
    render(<Input aria-label="Folder" dir="ltr" defaultValue="/home/me/שבילים" />);
    expect(screen.getByRole("textbox")).toHaveAttribute("dir", "ltr");
  });
});

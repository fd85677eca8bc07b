import { afterEach, describe, expect, it, vi } from "vitest";
import { APP_EVENT_LISTENERS, emit_app_event, type AppEventName } from "../kit/app_events";
import { bind_app_shortcuts, is_editable_target } from "./shortcuts";

describe("is_editable_target", () => {
  const make = (html: string) => {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    document.body.appendChild(holder);
    return holder.firstElementChild as HTMLElement;
  };
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it.each([
    ["a text input", "<input>", true],
    ["a checkbox", '<input type="checkbox">', true],
    ["a text area", "<textarea></textarea>", true],
    ["a select", "<select></select>", true],
    ["a content-editable div", '<div contenteditable="true"></div>', true],
    ["a button", "<button></button>", false],
    ["a plain div", "<div></div>", false],
    ["a link", '<a href="/x">x</a>', false],
  ])("%s: %s", (_name, html, expected) => {
    expect(is_editable_target(make(html))).toBe(expected);
  });

  it.each([
    ["null", null],
    ["the window", window],
    ["the document", document],
    ["a text node", document.createTextNode("x")],
  ])("%s is not editable", (_name, target) => {
    expect(is_editable_target(target as EventTarget | null)).toBe(false);
  });
});

type Target = "body" | "input" | "select" | "checkbox";
type Expect = "search" | "settings" | "project" | "task" | { jump: number } | "nothing";

// Each row: the keys, where the focus is, whether a dialog is open, and the effect.
const SHORTCUTS: [string, Partial<KeyboardEventInit>, Target, boolean, Expect][] = [
  ["Ctrl+K", { key: "k", code: "KeyK", ctrlKey: true }, "body", false, "search"],
  ["Meta+K", { key: "k", code: "KeyK", metaKey: true }, "body", false, "search"],
  ["Ctrl+K in a text field", { key: "k", code: "KeyK", ctrlKey: true }, "input", false, "search"],
  ["Ctrl+K over a dialog", { key: "k", code: "KeyK", ctrlKey: true }, "body", true, "search"],
  ["Ctrl+K on a Cyrillic layout", { key: "л", code: "KeyK", ctrlKey: true }, "body", false, "search"],
  ["Ctrl+Shift+K", { key: "K", code: "KeyK", ctrlKey: true, shiftKey: true }, "body", false, "nothing"],
  ["Ctrl+Alt+K", { key: "k", code: "KeyK", ctrlKey: true, altKey: true }, "body", false, "nothing"],
  ["K alone", { key: "k", code: "KeyK" }, "body", false, "nothing"],
  ["Ctrl+,", { key: ",", code: "Comma", ctrlKey: true }, "body", false, "settings"],
  ["Ctrl+, in a text field", { key: ",", code: "Comma", ctrlKey: true }, "input", false, "settings"],
  ["Ctrl+, over a dialog", { key: ",", code: "Comma", ctrlKey: true }, "body", true, "nothing"],
  ["Ctrl+N", { key: "n", code: "KeyN", ctrlKey: true }, "body", false, "project"],
  ["Ctrl+N in a text field", { key: "n", code: "KeyN", ctrlKey: true }, "input", false, "nothing"],
  ["Ctrl+N in a select", { key: "n", code: "KeyN", ctrlKey: true }, "select", false, "nothing"],
  ["Ctrl+N on a checkbox", { key: "n", code: "KeyN", ctrlKey: true }, "checkbox", false, "nothing"],
  ["Ctrl+N over a dialog", { key: "n", code: "KeyN", ctrlKey: true }, "body", true, "nothing"],
  ["Ctrl+Alt+N", { key: "n", code: "KeyN", ctrlKey: true, altKey: true }, "body", false, "nothing"],
  ["Ctrl+T", { key: "t", code: "KeyT", ctrlKey: true }, "body", false, "task"],
  ["Dvorak Ctrl+T sits on the K key", { key: "t", code: "KeyK", ctrlKey: true }, "body", false, "task"],
  ["AZERTY Ctrl+, sits on the M key", { key: ",", code: "KeyM", ctrlKey: true }, "body", false, "settings"],
  ["a Cyrillic layout's T key", { key: "е", code: "KeyT", ctrlKey: true }, "body", false, "task"],
  ["Ctrl+T in a text field", { key: "t", code: "KeyT", ctrlKey: true }, "input", false, "nothing"],
  ["Ctrl+1", { key: "1", code: "Digit1", ctrlKey: true }, "body", false, { jump: 0 }],
  ["AZERTY Ctrl+& is the 1 key", { key: "&", code: "Digit1", ctrlKey: true }, "body", false, { jump: 0 }],
  ["Meta+9", { key: "9", code: "Digit9", metaKey: true }, "body", false, { jump: 8 }],
  ["Ctrl+0", { key: "0", code: "Digit0", ctrlKey: true }, "body", false, "nothing"],
  ["Ctrl+Shift+1", { key: "!", code: "Digit1", ctrlKey: true, shiftKey: true }, "body", false, "nothing"],
  ["Ctrl+1 over a dialog", { key: "1", code: "Digit1", ctrlKey: true }, "body", true, "nothing"],
  ["Ctrl+1 in a text field", { key: "1", code: "Digit1", ctrlKey: true }, "input", false, "nothing"],
];

describe("in-app shortcuts", () => {
  it.each(SHORTCUTS)("%s", (_name, init, where, dialog, expected) => {
    const seen: string[] = [];
    const subscribe = (name: AppEventName, label: string) => {
      const set = APP_EVENT_LISTENERS.get(name) ?? new Set();
      APP_EVENT_LISTENERS.set(name, set);
      const callback = () => seen.push(label);
      set.add(callback);
      return () => set.delete(callback);
    };
    const removers = [subscribe("focus-search", "search"), subscribe("new-project", "project"), subscribe("new-task", "task")];
    const onOpenSettings = vi.fn(() => seen.push("settings"));
    const onJumpToProject = vi.fn((index: number) => seen.push(`jump ${index}`));
    const unbind = bind_app_shortcuts({ onOpenSettings, onJumpToProject });

    const markup: Record<Target, string> = {
      body: "<button>page</button>",
      input: "<input>",
      select: "<select><option>a</option></select>",
      checkbox: '<input type="checkbox">',
    };
    document.body.innerHTML = markup[where] + (dialog ? '<div role="dialog"></div>' : "");
    const target = document.body.firstElementChild as HTMLElement;
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);

    unbind();
    removers.forEach((remove) => remove());
    document.body.innerHTML = "";

    const wanted = expected === "nothing" ? [] : typeof expected === "object" ? [`jump ${expected.jump}`] : [expected];
    expect(seen).toEqual(wanted);
    expect(event.defaultPrevented).toBe(wanted.length > 0);
  });

  it("stops listening once unbound", () => {
    const onOpenSettings = vi.fn();
    bind_app_shortcuts({ onOpenSettings, onJumpToProject: vi.fn() })();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: ",", code: "Comma", ctrlKey: true }));
    expect(onOpenSettings).not.toHaveBeenCalled();
  });
});

describe("emit_app_event", () => {
  it("calls callbacks in registration order and drops unheard events", () => {
    const order: number[] = [];
    const set = new Set([() => order.push(1), () => order.push(2)]);
    APP_EVENT_LISTENERS.set("new-task", set);
    emit_app_event("new-task");
    emit_app_event("new-project");
    APP_EVENT_LISTENERS.delete("new-task");
    expect(order).toEqual([1, 2]);
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import { TaskRow } from "../project/tasks/task_row";
import { OpenTaskListItem } from "./open_task_list_item";
import { open_task, task_record } from "../../tests/support/records";

// The project's Tasks tab and the all-tasks page draw a task with the same marks.

const icon_of = (container: HTMLElement, label: string) =>
  within(container).getByRole("img", { name: label }).querySelector("svg")?.getAttribute("class");

function on_both_screens(fields: Parameters<typeof task_record>[1]) {
  const row = render(<TaskRow task={task_record(1, { title: "On the tab", ...fields })} onUpdate={vi.fn()} onDelete={vi.fn()} />);
  const item = render(<OpenTaskListItem task={open_task(2, { title: "On the page", ...fields })} navigate={vi.fn()} />);
  return { tab: row.container, page: item.container };
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("task marks on both task screens", () => {
  it.each([
    ["in_progress", "in progress", "lucide-circle-dot"],
    ["blocked", "blocked", "lucide-circle-dashed"],
    ["todo", "todo", "lucide-circle"],
  ] as const)("draws %s with one icon", (status, label, icon) => {
    const { tab, page } = on_both_screens({ status });
    expect(icon_of(tab, label)).toContain(icon);
    expect(icon_of(page, label)).toBe(icon_of(tab, label));
  });

  it.each([
    ["yesterday", "2025-06-14", "todo", "1d ago", "text-rose-600"],
    ["today", "2025-06-15", "in_progress", "today", "text-amber-600"],
    ["in ten days", "2025-06-25", "blocked", "in 1w", "text-muted-foreground"],
  ] as const)("shows a due date %s as the same relative text", (_name, due_date, status, text, tone) => {
    vi.useFakeTimers({ now: new Date(2025, 5, 15, 12), toFake: ["Date"] });
    const { tab, page } = on_both_screens({ due_date, status });
    for (const screen_of of [tab, page]) {
      const chip = within(screen_of).getByText(text);
      expect(chip).toHaveAttribute("title", due_date);
      expect(chip.className).toContain(tone);
    }
  });

  it.each(["done", "abandoned"] as const)("shows no relative due text on the tab for a %s task", (status) => {
    vi.useFakeTimers({ now: new Date(2025, 5, 15, 12), toFake: ["Date"] });
    on_both_screens({ due_date: "2025-06-01", status });
    expect(screen.getAllByText("14d ago")).toHaveLength(1);
  });

  it.each(["low", "medium", "high"] as const)("keeps the priority dot's place for %s priority on both screens", (priority) => {
    const { tab, page } = on_both_screens({ priority });
    for (const screen_of of [tab, page]) {
      const title = within(screen_of).getByText(/^On the/);
      const slot = title.closest("span.flex, div.flex")!.querySelector(":scope > span.h-2.w-2");
      expect(slot).not.toBeNull();
      if (priority === "low") expect(slot).not.toHaveAttribute("title");
      else expect(slot).toHaveAttribute("title", `${priority} priority`);
    }
  });
});

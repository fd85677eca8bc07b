import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { RemovedTasks } from "../../../data/task_removal";
import { removal_text, RemovalToast, UNDO_OFFER_MS } from "./removal_toast";
import type { RemovalNotice } from "../use_project_writes";
import { with_query_client } from "../../../tests/support/query_client";

const removed = (subtasks: number, minutes: number[]): RemovedTasks => ({
  project_id: 1,
  tasks: [{ id: 5, title: "Write the parser" }, ...Array.from({ length: subtasks }, (_, i) => ({ id: 6 + i, title: `sub ${i}` }))],
  time_entries: minutes.map((m, i) => ({ id: i + 1, task_id: 5, minutes: m })),
  deferrals: [],
  decision_links: [],
  removed_at: "2026-12-17T10:00:00.000Z",
});

afterEach(() => {
  vi.useRealTimers();
});

describe("removal_text", () => {
  it.each([
    [removed(0, []), "Deleted “Write the parser”."],
    [removed(1, []), "Deleted “Write the parser” with 1 sub-task."],
    [removed(0, [45]), "Deleted “Write the parser” with 45m of logged time."],
    [removed(2, [60, 30]), "Deleted “Write the parser” with 2 sub-tasks and 1h 30m of logged time."],
  ])("%#", (input, text) => {
    expect(removal_text(input)).toBe(text);
  });
});

describe("RemovalToast", () => {
  function show(notice: RemovalNotice | null, active = true) {
    const onUndo = vi.fn();
    const onDismiss = vi.fn();
    const view = render(
      <>
        <input aria-label="Title" />
        <RemovalToast notice={notice} active={active} onUndo={onUndo} onDismiss={onDismiss} />
      </>,
      { wrapper: with_query_client().wrapper },
    );
    return { onUndo, onDismiss, view };
  }

  it("offers Undo as a status for eight seconds, and not while the focus is on it", () => {
    vi.useFakeTimers();
    const { onDismiss } = show({ kind: "offer", removed: removed(2, [90]) });
    expect(screen.getByRole("status")).toHaveTextContent("Deleted “Write the parser” with 2 sub-tasks and 1h 30m of logged time.");
    const undo = screen.getByRole("button", { name: "Undo" });
    act(() => undo.focus());
    act(() => vi.advanceTimersByTime(UNDO_OFFER_MS * 2));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => undo.blur());
    act(() => vi.advanceTimersByTime(UNDO_OFFER_MS - 1));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDismiss).toHaveBeenCalledOnce();
  });

  it("undoes with Ctrl+Z outside a text field, only while its tab is shown", () => {
    const { onUndo, view } = show({ kind: "offer", removed: removed(0, []) });
    fireEvent.keyDown(screen.getByLabelText("Title"), { key: "z", ctrlKey: true });
    expect(onUndo).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    expect(onUndo).toHaveBeenCalledOnce();
    view.rerender(
      <RemovalToast notice={{ kind: "offer", removed: removed(0, []) }} active={false} onUndo={onUndo} onDismiss={vi.fn()} />,
    );
    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    expect(onUndo).toHaveBeenCalledOnce();
  });

  it("tells why an undo failed, without another Undo, and stays until dismissed", () => {
    vi.useFakeTimers();
    const { onDismiss } = show({ kind: "failed", text: "“Write the parser” cannot be brought back: its project was deleted." });
    expect(screen.getByRole("status")).toHaveTextContent("“Write the parser” cannot be brought back: its project was deleted.");
    expect(screen.queryByRole("button", { name: "Undo" })).toBeNull();
    act(() => vi.advanceTimersByTime(UNDO_OFFER_MS * 2));
    expect(onDismiss).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(onDismiss).toHaveBeenCalledOnce();
  });
});

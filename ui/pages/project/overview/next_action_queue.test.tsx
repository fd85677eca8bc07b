import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { NextActionQueue } from "./next_action_queue";
import { list_deferred_task_ids } from "../../../data/session_state";
import { a_project, a_task } from "../../../tests/support/ai_fixtures";

vi.mock("../../../data/session_state", async (original) => ({
  ...(await original<typeof import("../../../data/session_state")>()),
  list_deferred_task_ids: vi.fn(),
}));

afterEach(() => vi.resetAllMocks());

function show(open_tasks: number) {
  vi.mocked(list_deferred_task_ids).mockResolvedValue([]);
  const tasks = Array.from({ length: open_tasks }, (_, i) => a_task({ id: i + 1, title: `Task ${i + 1}`, display_order: i }));
  render(<NextActionQueue project={a_project()} tasks={tasks} onSelectTask={vi.fn()} onCompleteTask={vi.fn()} />);
}

describe("NextActionQueue", () => {
  it.each([
    [4, "1 more ready task will move up as you finish or defer these."],
    [5, "2 more ready tasks will move up as you finish or defer these."],
  ])("with %i ready tasks says how many wait behind the three shown", async (open_tasks, line) => {
    show(open_tasks);
    expect(await screen.findByText(line)).toBeInTheDocument();
  });

  it("says nothing waits when three or fewer are ready", async () => {
    show(3);
    // The deferrals are read; only then could the line show.
    await act(async () => undefined);
    expect(screen.getByText("Task 3")).toBeInTheDocument();
    expect(screen.queryByText(/more ready task/)).toBeNull();
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import { with_query_client } from "../../../tests/support/query_client";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { NextActionQueue, task_instructions } from "./next_action_queue";
import { open_in_vscode } from "../../../intake/open_in_vscode";
import { list_deferred_task_ids } from "../../../data/session_state";
import { a_project, a_task } from "../../../tests/support/ai_fixtures";

vi.mock("../../../data/session_state", async (original) => ({
  ...(await original<typeof import("../../../data/session_state")>()),
  list_deferred_task_ids: vi.fn(),
}));

vi.mock("../../../intake/open_in_vscode", () => ({ open_in_vscode: vi.fn() }));

afterEach(() => vi.resetAllMocks());

function show(open_tasks: number) {
  vi.mocked(list_deferred_task_ids).mockResolvedValue([]);
  const tasks = Array.from({ length: open_tasks }, (_, i) => a_task({ id: i + 1, title: `Task ${i + 1}`, display_order: i }));
  render(<NextActionQueue project={a_project()} tasks={tasks} onSelectTask={vi.fn()} onCompleteTask={vi.fn()} />, with_query_client());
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

describe("task_instructions", () => {
  const project = a_project({ name: "Atlas", path: "/home/me/atlas", current_focus: null });
  const CLOSING = "Inspect the current code before making changes. Verify the result and report what changed and what remains unverified.";
  it.each([
    ["with a description", "Use the tile cache.\nKeep the old API.", "Task: Draw the coast\nUse the tile cache.\nKeep the old API.\n\n"],
    ["without one", null, "Task: Draw the coast\n\n"],
    ["with a blank one", "  ", "Task: Draw the coast\n\n"],
  ])("%s has no empty section", (_name, description, task_part) => {
    expect(task_instructions(project, { title: "Draw the coast", description })).toBe(
      `Project: Atlas\nFolder: /home/me/atlas\nCurrent focus: Not set\n\n${task_part}${CLOSING}`,
    );
  });
});

describe("NextActionQueue's cards", () => {
  it("keeps a title of any length to a few lines, whole in its tooltip", async () => {
    vi.mocked(list_deferred_task_ids).mockResolvedValue([]);
    const title = "Rework the offline tile cache; ".repeat(170).trim();
    render(<NextActionQueue project={a_project()} tasks={[a_task({ id: 1, title })]} onSelectTask={vi.fn()} onCompleteTask={vi.fn()} />, with_query_client());
    const shown = await screen.findByTitle(title);
    expect(shown).toHaveTextContent(title);
    expect(shown.className).toMatch(/\bline-clamp-\d\b/);
    expect(shown).toHaveAttribute("dir", "auto");
  });

  it("says what could not be started when Start in VS Code fails, not that the queue could not change", async () => {
    vi.mocked(list_deferred_task_ids).mockResolvedValue([]);
    vi.mocked(open_in_vscode).mockRejectedValue(new Error('Visual Studio Code could not be started: the "code" command was not found.'));
    render(<NextActionQueue project={a_project()} tasks={[a_task({ id: 1 })]} onSelectTask={vi.fn()} onCompleteTask={vi.fn()} />, with_query_client());
    await userEvent.click(await screen.findByRole("button", { name: "Start in VS Code" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(/^Visual Studio Code could not be started: the "code" command was not found\.$/);
  });
});

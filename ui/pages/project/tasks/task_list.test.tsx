import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { TaskRecord, TimeLogRecord } from "../../../data/records";
import { TaskList, type FocusRequest, type TaskListProps } from "./task_list";
import { LogTimeDialog } from "./log_time_dialog";
import { insert_manual_time_entry } from "../../../data/time_log";
import { format_local_date } from "../../../kit/format";
import { task_record } from "../../../tests/support/records";

vi.mock("../../../data/time_log", async (original) => ({
  ...(await original<typeof import("../../../data/time_log")>()),
  insert_manual_time_entry: vi.fn(),
}));

let next_id = 1;
const task = (fields: Partial<TaskRecord> = {}): TaskRecord => {
  const id = fields.id ?? next_id++;
  return task_record(id, { title: `Task ${id}`, actual_minutes: 0, display_order: id, created_at: "2025-06-15 10:00:00", ...fields });
};

function handlers() {
  return {
    onAddTask: vi.fn<TaskListProps["onAddTask"]>().mockResolvedValue(undefined),
    onUpdateTask: vi.fn(),
    onDeleteTask: vi.fn(),
    onReorder: vi.fn(),
    onStartTimer: vi.fn(),
    onStopTimer: vi.fn(),
    onLogTime: vi.fn(),
    onBreakdownTask: vi.fn(),
    onEstimateTask: vi.fn(),
    onCopyPromptTask: vi.fn(),
  };
}

function show(tasks: TaskRecord[], extra: Partial<TaskListProps> = {}) {
  const callbacks = handlers();
  const props: TaskListProps = {
    tasks,
    focusRequest: null,
    runningTaskId: null,
    timeLogsByTask: new Map<number, TimeLogRecord[]>(),
    aiEnabled: false,
    ...callbacks,
    ...extra,
  };
  const view = render(<TaskList {...props} />);
  return { ...view, callbacks, props, rerender_with: (more: Partial<TaskListProps>) => view.rerender(<TaskList {...props} {...more} />) };
}

const card_of = (title: string) => screen.getByText(title).closest("li")!;

beforeEach(() => {
  next_id = 1;
  // jsdom lays nothing out and has no scrolling.
  Element.prototype.scrollIntoView = vi.fn();
  window.scrollTo = vi.fn() as typeof window.scrollTo;
  vi.mocked(insert_manual_time_entry).mockReset();
});

describe("filters and empty states", () => {
  it("hides done tasks at first; filtering out every status shows the filtered state, and Reset shows done tasks too", async () => {
    const user = userEvent.setup();
    show([task({ title: "Open one" }), task({ title: "Finished", status: "done" })]);
    expect(screen.getByText("Open one")).toBeInTheDocument();
    expect(screen.queryByText("Finished")).toBeNull();
    for (const label of ["To do", "In progress", "Blocked", "Done", "Abandoned"]) {
      await user.click(screen.getByRole("button", { name: label }));
    }
    expect(screen.getByText("No tasks match these filters.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Reset filters" }));
    expect(screen.getByText("Open one")).toBeInTheDocument();
    expect(screen.getByText("Finished")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Showing done" })).toBeInTheDocument();
  });

  it("invites to add the first task when the project has none", () => {
    show([]);
    expect(screen.getByText("No tasks yet. Add one above to get started.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Reset filters" })).toBeNull();
  });

  it("filters by priority", async () => {
    const user = userEvent.setup();
    show([task({ title: "Low one", priority: "low" }), task({ title: "High one", priority: "high" })]);
    await user.click(screen.getByRole("button", { name: "low" }));
    expect(screen.queryByText("Low one")).toBeNull();
    expect(screen.getByText("High one")).toBeInTheDocument();
  });
});

describe("adding", () => {
  it.each([
    ["the desktop window", true, "Add a task and press Enter (Ctrl+T)"],
    ["a browser, which opens a new tab on Ctrl+T", false, "Add a task and press Enter"],
  ])("hints at the shortcut only where it works: %s", (_name, desktop, placeholder) => {
    if (desktop) window.webkit = { messageHandlers: { tolvane: { postMessage: () => Promise.resolve("{}") } } };
    try {
      show([]);
      expect(screen.getByPlaceholderText(placeholder)).toBeInTheDocument();
    } finally {
      delete window.webkit;
    }
  });

  it("adds on Enter and empties the box; a failure keeps the text and says why", async () => {
    const user = userEvent.setup();
    const { callbacks } = show([]);
    // The page runs as in the browser host here, which keeps Ctrl+T for a new tab.
    const box = screen.getByPlaceholderText("Add a task and press Enter");
    expect(screen.getByRole("button", { name: "Add task" })).toBeDisabled();
    await user.type(box, "  Write docs  {Enter}");
    expect(callbacks.onAddTask).toHaveBeenCalledWith("Write docs", null);
    expect(box).toHaveValue("");

    callbacks.onAddTask.mockRejectedValueOnce("database is locked");
    await user.type(box, "Second{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not add task: database is locked");
    expect(box).toHaveValue("Second");
  });

  // Each add waits until the test lets it finish, as a slow write would.
  function slow_adds(callbacks: ReturnType<typeof handlers>) {
    const finish: (() => void)[] = [];
    const fail: ((reason: string) => void)[] = [];
    callbacks.onAddTask.mockImplementation(
      () =>
        new Promise<void>((resolve, reject) => {
          finish.push(resolve);
          fail.push(reject);
        }),
    );
    return { finish, fail };
  }

  it.each([
    ["the task box", "Add a task and press Enter", null],
    ["a card's sub-task box", "Add a subtask and press Enter", 1],
  ])("keeps the focus in %s and adds five titles typed in a row, in order, one at a time", async (_name, placeholder, parent) => {
    const user = userEvent.setup();
    const { callbacks } = show(parent === null ? [] : [task({ id: 1, title: "Parent" })]);
    if (parent !== null) await user.click(screen.getByRole("button", { name: "Expand" }));
    const writes = slow_adds(callbacks);
    const box = screen.getByPlaceholderText(placeholder);
    await user.click(box);
    await user.keyboard("One{Enter}Two{Enter}Three{Enter}Four{Enter}Five{Enter}");
    expect(box).toHaveFocus();
    expect(box).not.toBeDisabled();
    expect(box).toHaveValue("");
    // The second add starts only once the first has been written.
    expect(callbacks.onAddTask.mock.calls).toEqual([["One", parent]]);
    for (let i = 0; i < 5; ++i) await act(async () => writes.finish[i]());
    expect(callbacks.onAddTask.mock.calls.map(([title]) => title)).toEqual(["One", "Two", "Three", "Four", "Five"]);
    expect(box).toHaveFocus();
  });

  it("holds back the titles behind a failed add and sends them, in order, with the next one", async () => {
    const user = userEvent.setup();
    const { callbacks } = show([]);
    const writes = slow_adds(callbacks);
    const box = screen.getByPlaceholderText("Add a task and press Enter");
    await user.click(box);
    await user.keyboard("One{Enter}Two{Enter}Three{Enter}Fou");
    await act(async () => writes.fail[0]("database is locked"));
    expect(screen.getByRole("alert")).toHaveTextContent("Could not add task: database is locked");
    expect(screen.getByText("Not added yet: One, Two, Three")).toBeInTheDocument();
    expect(box).toHaveValue("Fou");
    await user.keyboard("r{Enter}");
    expect(screen.queryByText(/Not added yet/)).toBeNull();
    for (let i = 1; i < 5; ++i) await act(async () => writes.finish[i]());
    expect(callbacks.onAddTask.mock.calls.map(([title]) => title)).toEqual(["One", "One", "Two", "Three", "Four"]);
  });

  it("moves the focus back to the box after the Add task button", async () => {
    const user = userEvent.setup();
    const { callbacks } = show([]);
    await user.type(screen.getByPlaceholderText("Add a task and press Enter"), "Clicked");
    await user.click(screen.getByRole("button", { name: "Add task" }));
    expect(callbacks.onAddTask).toHaveBeenCalledWith("Clicked", null);
    expect(screen.getByPlaceholderText("Add a task and press Enter")).toHaveFocus();
  });

  it("adds a sub-task from an expanded card; a failed add puts the text back with the reason", async () => {
    const user = userEvent.setup();
    const parent = task({ title: "Parent" });
    const { callbacks } = show([parent]);
    await user.click(screen.getByRole("button", { name: "Expand" }));
    const box = screen.getByPlaceholderText("Add a subtask and press Enter");
    await user.type(box, "Child{Enter}");
    expect(callbacks.onAddTask).toHaveBeenCalledWith("Child", parent.id);
    expect(box).toHaveValue("");

    callbacks.onAddTask.mockRejectedValueOnce("Task no longer exists");
    await user.type(box, "Lost child{Enter}");
    expect(await within(card_of("Parent")).findByRole("alert")).toHaveTextContent("Could not add task: Task no longer exists");
    expect(box).toHaveValue("Lost child");
  });
});

describe("cards and rows", () => {
  it("marks a blocked task done and a done task todo, not its former status", async () => {
    const user = userEvent.setup();
    const blocked = task({ title: "Blocked one", status: "blocked" });
    const done = task({ title: "Done one", status: "done" });
    const { callbacks } = show([blocked, done]);
    await user.click(screen.getByRole("button", { name: "Hiding done" }));
    await user.click(within(card_of("Blocked one")).getByRole("checkbox", { name: "Mark done" }));
    expect(callbacks.onUpdateTask).toHaveBeenLastCalledWith(blocked.id, { status: "done" });
    await user.click(within(card_of("Done one")).getByRole("checkbox", { name: "Mark not done" }));
    expect(callbacks.onUpdateTask).toHaveBeenLastCalledWith(done.id, { status: "todo" });
  });

  it("writes one field per control and deletes with one click", async () => {
    const user = userEvent.setup();
    const t = task({ title: "Edit me", estimated_bucket: "half_day", due_date: "2025-07-01" });
    const { callbacks } = show([t]);
    await user.selectOptions(screen.getByRole("combobox", { name: "Priority" }), "high");
    expect(callbacks.onUpdateTask).toHaveBeenLastCalledWith(t.id, { priority: "high" });
    await user.selectOptions(screen.getByRole("combobox", { name: "Estimated effort" }), "est…");
    expect(callbacks.onUpdateTask).toHaveBeenLastCalledWith(t.id, { estimated_bucket: null });
    fireEvent.change(screen.getByLabelText("Due date"), { target: { value: "" } });
    expect(callbacks.onUpdateTask).toHaveBeenLastCalledWith(t.id, { due_date: null });
    await user.click(screen.getByRole("button", { name: "Task title" }));
    await user.clear(screen.getByRole("textbox", { name: "Task title" }));
    await user.keyboard("{Enter}");
    expect(callbacks.onUpdateTask).toHaveBeenLastCalledWith(t.id, { title: "Untitled task" });
    // None of this folded the card open.
    expect(screen.getByRole("button", { name: "Expand" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Delete task" }));
    expect(callbacks.onDeleteTask).toHaveBeenCalledWith(t.id);
  });

  it.each([
    ["a card in the middle", "Second", "Third", "card"],
    ["the last card", "Third", "Second", "card"],
    ["the only card", "Only", null, "task box"],
    ["a sub-task in the middle", "Child A", "Child B", "sub-task"],
    ["the only sub-task", "Lone child", null, "sub-task box"],
  ])("after deleting %s the focus moves on to the next row or the add box", async (_name, title, next, fallback) => {
    const user = userEvent.setup();
    const tasks =
      fallback === "task box"
        ? [task({ title: "Only" })]
        : fallback === "card"
          ? [task({ title: "First" }), task({ title: "Second" }), task({ title: "Third" })]
          : [task({ id: 1, title: "Parent" }), ...(fallback === "sub-task" ? ["Child A", "Child B"] : ["Lone child"]).map((child, index) => task({ id: 10 + index, title: child, parent_task_id: 1 }))];
    const { callbacks, rerender_with } = show(tasks);
    if (fallback.startsWith("sub-task")) await user.click(screen.getByRole("button", { name: "Expand" }));
    const row = screen.getByText(title).closest("li")!;
    await user.click(within(row).getAllByRole("button", { name: "Delete task" }).at(-1)!);
    const deleted = tasks.find((candidate) => candidate.title === title)!;
    expect(callbacks.onDeleteTask).toHaveBeenCalledWith(deleted.id);
    // The page takes the task out of the list at once.
    rerender_with({ tasks: tasks.filter((candidate) => candidate !== deleted) });
    if (next !== null) expect(screen.getByText(next).closest("li")).toHaveFocus();
    else if (fallback === "task box") expect(screen.getByPlaceholderText("Add a task and press Enter")).toHaveFocus();
    else expect(screen.getByPlaceholderText("Add a subtask and press Enter")).toHaveFocus();
  });

  it("toggles the card on a click on the row but not on its controls", async () => {
    const user = userEvent.setup();
    show([task({ title: "Fold me" })]);
    await user.click(screen.getByRole("combobox", { name: "Status" }));
    expect(screen.queryByText("Description")).toBeNull();
    await user.click(card_of("Fold me").querySelector('[role="img"]')!);
    expect(screen.getByText("Description")).toBeInTheDocument();
    await user.click(screen.getByText("Description"));
    expect(screen.getByText("Description")).toBeInTheDocument();
  });

  it("shows logged time over the estimate in rose, with both in the title", () => {
    show([task({ title: "Over", actual_minutes: 90, estimated_bucket: "under_1hr" }), task({ title: "Plain", actual_minutes: 45 })]);
    const over = within(card_of("Over")).getByText("1h 30m");
    expect(over).toHaveAttribute("title", "Logged 1h 30m (estimate 30m)");
    expect(over.className).toMatch(/rose/);
    expect(within(card_of("Plain")).getByText("45m")).toHaveAttribute("title", "Logged: 45m");
  });

  it("offers AI actions only with a key, break-down only without sub-tasks, and no timer on sub-tasks", async () => {
    const user = userEvent.setup();
    const parent = task({ title: "Has children" });
    const lone = task({ title: "Alone" });
    const child = task({ title: "Child task", parent_task_id: parent.id });
    const { callbacks, rerender_with } = show([parent, lone, child], { runningTaskId: lone.id });
    for (const button of screen.getAllByRole("button", { name: "Expand" })) await user.click(button);
    expect(screen.queryByRole("button", { name: "Estimate time" })).toBeNull();
    rerender_with({ aiEnabled: true, runningTaskId: lone.id });
    expect(within(card_of("Has children")).queryByRole("button", { name: "Break down with AI" })).toBeNull();
    await user.click(within(card_of("Alone")).getByRole("button", { name: "Break down with AI" }));
    expect(callbacks.onBreakdownTask).toHaveBeenCalledWith(lone);
    await user.click(within(card_of("Alone")).getByRole("button", { name: "Log time" }));
    expect(callbacks.onLogTime).toHaveBeenCalledWith(lone);

    const child_row = screen.getByText("Child task").closest("li")!;
    expect(within(child_row).queryByRole("button", { name: /timer/ })).toBeNull();
    await user.click(within(card_of("Alone")).getByRole("button", { name: "Stop timer" }));
    expect(callbacks.onStopTimer).toHaveBeenCalledWith(lone);
    await user.click(within(card_of("Has children")).getByRole("button", { name: "Start timer" }));
    expect(callbacks.onStartTimer).toHaveBeenCalledWith(parent);
    expect(within(card_of("Has children")).getByTitle("Sub-tasks done")).toHaveTextContent("0/1");
  });

  it("lists a task's time entries newest first with their total", async () => {
    const user = userEvent.setup();
    const t = task({ title: "Timed", actual_minutes: 100 });
    const entry = (id: number, started_at: string, minutes: number, note: string | null, ended_at: string | null = started_at) => ({ id, task_id: t.id, started_at, ended_at, minutes, note });
    show([t], {
      timeLogsByTask: new Map([
        [t.id, [entry(1, "2025-06-10T09:00:00.000Z", 30, "first"), entry(2, "2025-06-12T09:00:00.000Z", 70, null), entry(3, "2025-06-13T09:00:00.000Z", 0, null, null)]],
      ]),
    });
    await user.click(screen.getByRole("button", { name: "Expand" }));
    expect(screen.getByText("Time log (3 entries · 1h 40m total)")).toBeInTheDocument();
    const rows = screen.getByText(/Time log/).parentElement!.querySelectorAll("li");
    expect([...rows].map((row) => row.textContent)).toEqual([
      expect.stringContaining("(running…)"),
      expect.stringMatching(/^1h 10m/),
      expect.stringContaining("first"),
    ]);
  });

  it("counts a single time entry in the singular", async () => {
    const user = userEvent.setup();
    const t = task({ title: "Timed once", actual_minutes: 25 });
    show([t], { timeLogsByTask: new Map([[t.id, [{ id: 1, task_id: t.id, started_at: "2025-06-10T09:00:00.000Z", ended_at: "2025-06-10T09:25:00.000Z", minutes: 25, note: null }]]]) });
    await user.click(screen.getByRole("button", { name: "Expand" }));
    expect(screen.getByText("Time log (1 entry · 25m total)")).toBeInTheDocument();
  });
});

describe("focus requests", () => {
  it("reveals a done sub-task of a collapsed card and focuses it; a second request for it does so again", async () => {
    const user = userEvent.setup();
    const parent = task({ title: "Parent", status: "done" });
    const child = task({ title: "Hidden child", parent_task_id: parent.id, status: "done" });
    const other = task({ title: "Other" });
    const tasks = [parent, child, other];
    const { rerender_with } = show(tasks);
    expect(screen.queryByText("Parent")).toBeNull();
    await user.click(screen.getByRole("button", { name: "low" }));

    const first: FocusRequest = { id: child.id, token: 1 };
    rerender_with({ focusRequest: first });
    const row = await screen.findByText("Hidden child");
    expect(row.closest("li")).toHaveFocus();
    expect(screen.getByRole("button", { name: "Showing done" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "low" })).toHaveAttribute("aria-pressed", "true");

    await user.click(within(card_of("Parent")).getByRole("button", { name: "Collapse" }));
    expect(screen.queryByText("Hidden child")).toBeNull();
    rerender_with({ focusRequest: { id: child.id, token: 2 } });
    expect((await screen.findByText("Hidden child")).closest("li")).toHaveFocus();
  });

  it("waits for a task that is not loaded yet", async () => {
    const late = task({ title: "Arrives later" });
    const { rerender_with } = show([], { focusRequest: { id: late.id, token: 1 } });
    rerender_with({ tasks: [late], focusRequest: { id: late.id, token: 1 } });
    expect((await screen.findByText("Arrives later")).closest("li")).toHaveFocus();
  });
});

describe("LogTimeDialog", () => {
  const target = task({ title: "Log me" });
  function open_dialog() {
    const onLogged = vi.fn();
    const onOpenChange = vi.fn();
    render(<LogTimeDialog open onOpenChange={onOpenChange} task={target} onLogged={onLogged} />);
    return { onLogged, onOpenChange };
  }

  it("starts empty today: a stray Enter logs nothing and says why beside the time, which takes the focus", async () => {
    const user = userEvent.setup();
    open_dialog();
    expect(screen.getByRole("dialog", { name: "Log time" })).toHaveTextContent("Add time to Log me retroactively.");
    const hours = screen.getByLabelText("Hours");
    expect(hours).toHaveValue(null);
    expect(screen.getByLabelText("Minutes")).toHaveValue(null);
    expect(screen.getByLabelText("Date")).toHaveValue(format_local_date());
    expect(hours).toHaveFocus();
    await user.keyboard("{Enter}");
    const message = screen.getByRole("alert");
    expect(message).toHaveTextContent("Enter a non-zero amount of time.");
    expect(screen.getByRole("group", { name: "Time spent" })).toContainElement(message);
    expect(hours).toHaveAccessibleDescription("Enter a non-zero amount of time.");
    expect(hours).toHaveFocus();
    expect(insert_manual_time_entry).not.toHaveBeenCalled();
    // Typing a time takes the sentence away.
    await user.type(hours, "1");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("logs 0 h 75 m ending now, with the trimmed note", async () => {
    const user = userEvent.setup();
    vi.mocked(insert_manual_time_entry).mockResolvedValue({ id: 1, task_id: target.id, started_at: "", ended_at: "", minutes: 75, note: null });
    const { onLogged, onOpenChange } = open_dialog();
    await user.type(screen.getByLabelText("Minutes"), "75");
    await user.type(screen.getByLabelText("Note (optional)"), "  pairing  ");
    await user.click(screen.getByRole("button", { name: "Log time" }));
    await vi.waitFor(() => expect(onLogged).toHaveBeenCalled());
    expect(insert_manual_time_entry).toHaveBeenCalledWith(target.id, 75, "pairing", undefined);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("logs a preset on yesterday's date as ending at 17:00 local time; a failure stays in the dialog", async () => {
    const user = userEvent.setup();
    vi.mocked(insert_manual_time_entry).mockRejectedValueOnce("Minutes must be positive.");
    const { onLogged } = open_dialog();
    await user.click(screen.getByRole("button", { name: "1.5h" }));
    expect(screen.getByLabelText("Hours")).toHaveValue(1);
    expect(screen.getByLabelText("Minutes")).toHaveValue(30);
    const now = new Date();
    const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12);
    fireEvent.change(screen.getByLabelText("Date"), { target: { value: format_local_date(yesterday) } });
    await user.click(screen.getByRole("button", { name: "Log time" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Minutes must be positive.");
    const end = vi.mocked(insert_manual_time_entry).mock.calls[0][3]!;
    expect([end.getFullYear(), end.getMonth(), end.getDate(), end.getHours(), end.getMinutes()]).toEqual([
      yesterday.getFullYear(),
      yesterday.getMonth(),
      yesterday.getDate(),
      17,
      0,
    ]);
    expect(vi.mocked(insert_manual_time_entry).mock.calls[0][1]).toBe(90);
    expect(onLogged).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Log time" })).toBeEnabled();
  });

  it("refuses a year below 100 instead of reading it as 19xx", async () => {
    const user = userEvent.setup();
    open_dialog();
    await user.type(screen.getByLabelText("Minutes"), "30");
    fireEvent.change(screen.getByLabelText("Date"), { target: { value: "0050-03-01" } });
    await user.click(screen.getByRole("button", { name: "Log time" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Only dates from 1970 to 9999 are taken, so no time was logged.");
    expect(insert_manual_time_entry).not.toHaveBeenCalled();
  });
});

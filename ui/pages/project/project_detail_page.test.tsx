import type { ComponentProps } from "react";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fetch_project_snapshot } from "../../bridge/commands/activity";
import { has_api_key } from "../../bridge/commands/keychain";
import { get_project, update_project } from "../../data/projects";
import type { TaskRecord } from "../../data/records";
import { list_tasks, update_task } from "../../data/tasks";
import { load_session_state, save_checkpoint } from "../../review/session_state";
import { deferred, type Deferred } from "../../tests/support/deferred";
import { with_query_client } from "../../tests/support/query_client";
import { project_record, task_record } from "../../tests/support/records";
import { empty_snapshot } from "../../tests/support/snapshots";
import { ProjectDetailPage } from "./project_detail_page";

// The page as a whole, on its own cache: the project, its tasks, the folder's snapshot and
// the recap's store are stand-ins; every other read is refused, as by a core that has
// nothing for it.

vi.mock("../../bridge/bridge", async (actual) => ({
  ...(await actual<typeof import("../../bridge/bridge")>()),
  invoke: vi.fn(() => Promise.reject("Not part of this test.")),
  invoke_with_json: vi.fn(() => Promise.reject("Not part of this test.")),
}));
vi.mock("../../data/projects", async (actual) => ({
  ...(await actual<typeof import("../../data/projects")>()),
  get_project: vi.fn(),
  update_project: vi.fn(),
}));
vi.mock("../../data/tasks", async (actual) => ({
  ...(await actual<typeof import("../../data/tasks")>()),
  list_tasks: vi.fn(),
  update_task: vi.fn(),
}));
vi.mock("../../bridge/commands/activity", async (actual) => ({
  ...(await actual<typeof import("../../bridge/commands/activity")>()),
  fetch_project_snapshot: vi.fn(),
}));
vi.mock("../../bridge/commands/keychain", async (actual) => ({
  ...(await actual<typeof import("../../bridge/commands/keychain")>()),
  has_api_key: vi.fn(),
}));
vi.mock("../../review/session_state", async (actual) => ({
  ...(await actual<typeof import("../../review/session_state")>()),
  load_session_state: vi.fn(),
  save_checkpoint: vi.fn(),
}));
vi.mock("./project_tasks_tab", async (actual) => {
  const real = await actual<typeof import("./project_tasks_tab")>();
  const { createElement } = await import("react");
  let last: readonly TaskRecord[] | null = null;
  return {
    ...real,
    // Notes each list the Tasks tab is rendered with, and counts its renders.
    ProjectTasksTab: (props: ComponentProps<typeof real.ProjectTasksTab>) => {
      tab_renders += 1;
      if (props.tasks !== last && props.tasks.length > 0) events.push(`rendered ${props.tasks.map((task) => task.title).join(",")}`);
      last = props.tasks;
      return createElement(real.ProjectTasksTab, props);
    },
  };
});
vi.mock("../../data/timer", async (actual) => ({
  ...(await actual<typeof import("../../data/timer")>()),
  useTimer: () => TIMER,
}));

const TIMER = {
  running: null,
  start: () => Promise.reject("Not part of this test."),
  stop: () => Promise.reject("Not part of this test."),
  refresh: () => Promise.resolve(),
};
const PATH = "/home/me/code/p1";
const SNAPSHOT = empty_snapshot("f1", Date.now());

/** The edits sent, the lists the recap stored and the lists the Tasks tab was rendered with,
 * in the order they were. */
const events: string[] = [];
/** How often the Tasks tab was rendered. */
let tab_renders = 0;
/** The answers to list_tasks, one per read, each given by the test when it chooses. */
let reads: Deferred<TaskRecord[]>[] = [];
/** The answers to update_task, one per write. */
let writes: Deferred<void>[] = [];

function mount() {
  const { wrapper: Cache } = with_query_client();
  const router = createMemoryRouter([{ path: "/projects/:id", element: <ProjectDetailPage /> }], {
    initialEntries: ["/projects/1"],
  });
  return render(
    <Cache>
      <RouterProvider router={router} />
    </Cache>,
  );
}

const titles = () => screen.queryAllByRole("button", { name: "Task title" }).map((button) => button.textContent);
const priority = () => (within(document.getElementById("project-tasks")!).getByRole("combobox", { name: "Priority" }) as HTMLSelectElement).value;

async function open_tasks_tab(count: number) {
  await userEvent.click(await screen.findByRole("tab", { name: `Tasks (${count})` }));
}

async function rename(from: string, to: string) {
  const button = screen.getAllByRole("button", { name: "Task title" }).find((b) => b.textContent === from)!;
  await userEvent.click(button);
  const field = screen.getByRole("textbox", { name: "Task title" });
  await userEvent.clear(field);
  await userEvent.type(field, `${to}{Enter}`);
}

async function answer_read(index: number, tasks: TaskRecord[]) {
  await waitFor(() => expect(reads.length).toBeGreaterThan(index));
  await act(async () => reads[index].resolve(tasks));
}

beforeEach(() => {
  reads = [];
  writes = [];
  vi.mocked(get_project).mockResolvedValue(project_record(1, { path: PATH }));
  vi.mocked(update_project).mockResolvedValue();
  vi.mocked(list_tasks).mockImplementation(() => {
    const read = deferred<TaskRecord[]>();
    reads.push(read);
    return read.promise;
  });
  vi.mocked(update_task).mockImplementation((_id, patch) => {
    events.push(`sent ${Object.values(patch).join(",")}`);
    const write = deferred<void>();
    writes.push(write);
    return write.promise;
  });
  vi.mocked(fetch_project_snapshot).mockResolvedValue(SNAPSHOT);
  vi.mocked(has_api_key).mockResolvedValue(false);
  vi.mocked(load_session_state).mockResolvedValue({ checkpoint: null, note: "" });
  vi.mocked(save_checkpoint).mockImplementation(async (_project, _snapshot, tasks) => {
    events.push(`stored ${tasks.map((task) => task.title).join(",")}`);
  });
  events.length = 0;
});
afterEach(() => vi.clearAllMocks());

describe("ProjectDetailPage", () => {
  it("shows a refused edit's message, then the list as stored, the message kept", async () => {
    mount();
    await answer_read(0, [task_record(1, { title: "Write" })]);
    await open_tasks_tab(1);

    await rename("Write", "Draft");
    // Shown at once, ahead of its write.
    expect(titles()).toEqual(["Draft"]);
    expect(update_task).toHaveBeenCalledWith(1, { title: "Draft" });

    await act(async () => writes[0].reject("The database is locked."));
    expect(await screen.findByText("The database is locked.")).toBeInTheDocument();
    // The list is read again, not put back from a copy; until it is, the edit stays shown.
    await waitFor(() => expect(reads).toHaveLength(2));
    expect(titles()).toEqual(["Draft"]);

    await answer_read(1, [task_record(1, { title: "Write" })]);
    await waitFor(() => expect(titles()).toEqual(["Write"]));
    expect(screen.getByText("The database is locked.")).toBeInTheDocument();
  });

  it("writes quick edits in their order, and a refused one's re-read shows the next one", async () => {
    mount();
    await answer_read(0, [task_record(1, { title: "Write" })]);
    await open_tasks_tab(1);

    await rename("Write", "Draft");
    fireEvent.change(within(document.getElementById("project-tasks")!).getByRole("combobox", { name: "Priority" }), {
      target: { value: "high" },
    });
    expect(vi.mocked(update_task).mock.calls).toEqual([
      [1, { title: "Draft" }],
      [1, { priority: "high" }],
    ]);
    expect(titles()).toEqual(["Draft"]);
    expect(priority()).toBe("high");

    // The first is refused while the second is on its way; the list is read at once, and
    // the core, answering in the order it was asked, reads it with the second edit.
    await act(async () => writes[0].reject("The database is locked."));
    expect(await screen.findByText("The database is locked.")).toBeInTheDocument();
    await waitFor(() => expect(reads).toHaveLength(2));
    expect(priority()).toBe("high");
    await answer_read(1, [task_record(1, { title: "Write", priority: "high" })]);
    await waitFor(() => expect(titles()).toEqual(["Write"]));
    expect(priority()).toBe("high");

    await act(async () => writes[1].resolve());
    await act(() => new Promise((done) => setTimeout(done, 100)));
    expect(reads).toHaveLength(2);
    expect(screen.getByText("The database is locked.")).toBeInTheDocument();
  });

  it("drops a re-read that an edit overtook, and reads the list again once that edit is written", async () => {
    mount();
    await answer_read(0, [task_record(1, { title: "Write" })]);
    await open_tasks_tab(1);

    await rename("Write", "Draft");
    await act(async () => writes[0].reject("The database is locked."));
    await waitFor(() => expect(reads).toHaveLength(2));
    // An edit shown while the re-read is on its way: what that read brings is older.
    fireEvent.change(within(document.getElementById("project-tasks")!).getByRole("combobox", { name: "Priority" }), {
      target: { value: "high" },
    });
    await answer_read(1, [task_record(1, { title: "Write" })]);
    expect(titles()).toEqual(["Draft"]);
    expect(priority()).toBe("high");

    await act(async () => writes[1].resolve());
    await waitFor(() => expect(reads).toHaveLength(3));
    await answer_read(2, [task_record(1, { title: "Write", priority: "high" })]);
    await waitFor(() => expect(titles()).toEqual(["Write"]));
    expect(priority()).toBe("high");
  });

  it("leaves the list as shown once its edits are written, rendering nothing again", async () => {
    mount();
    await answer_read(0, [task_record(1, { title: "Write" })]);
    await open_tasks_tab(1);

    await rename("Write", "Draft");
    await waitFor(() => expect(writes).toHaveLength(1));
    // The page shows no write's progress: the answer changes nothing on it.
    const renders = tab_renders;
    await act(async () => writes[0].resolve());
    // Long enough for a read the write's answer started to have been asked for.
    await act(() => new Promise((done) => setTimeout(done, 100)));
    expect(titles()).toEqual(["Draft"]);
    expect(reads).toHaveLength(1);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(tab_renders).toBe(renders);
  });

  it("sends an edit first, and lets the recap store each task list before the page renders it", async () => {
    mount();
    await answer_read(0, [task_record(1, { title: "Write" })]);
    await open_tasks_tab(1);
    await waitFor(() => expect(events).toContain("stored Write"));
    events.length = 0;

    // An edit, sent before anything else and shown ahead of its answer, and the list read
    // again once it is refused (with a task added elsewhere): each is stored, then rendered.
    await rename("Write", "Draft");
    await act(async () => writes[0].reject("The database is locked."));
    await answer_read(1, [task_record(1, { title: "Write" }), task_record(2, { title: "Review", display_order: 1 })]);
    await waitFor(() => expect(titles()).toEqual(["Write", "Review"]));
    expect(events).toEqual(["sent Draft", "stored Draft", "rendered Draft", "stored Write,Review", "rendered Write,Review"]);
  });

  describe("a first read that does not come back", () => {
    beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true }));
    afterEach(() => vi.useRealTimers());

    async function not_answering() {
      mount();
      expect(await screen.findByText("Loading…")).toBeInTheDocument();
      expect(screen.queryByRole("alert")).toBeNull();
      await act(async () => vi.advanceTimersByTime(10_000));
      expect(await screen.findByRole("alert")).toHaveTextContent(
        "Tolvane is not answering.The project has not loaded in 10 seconds. Check that the program is still running, then retry.",
      );
    }

    it("is said not to answer after 10 seconds, and Retry asks again, counting afresh", async () => {
      await not_answering();
      fireEvent.click(screen.getByRole("button", { name: "Retry" }));
      await waitFor(() => expect(reads).toHaveLength(2));
      expect(screen.getByText("Loading…")).toBeInTheDocument();
      expect(screen.queryByRole("alert")).toBeNull();
      await act(async () => vi.advanceTimersByTime(9_000));
      expect(screen.queryByRole("alert")).toBeNull();

      // The read given up answers last and older; the page shows what the new one read.
      await act(async () => reads[1].resolve([task_record(1, { title: "Review" })]));
      await act(async () => reads[0].resolve([task_record(1, { title: "Write" })]));
      await open_tasks_tab(1);
      expect(titles()).toEqual(["Review"]);
      expect(screen.queryByText("Tolvane is not answering.")).toBeNull();
    });

    it("shows the page when the read answers after all, without Retry", async () => {
      await not_answering();
      await act(async () => reads[0].resolve([task_record(1, { title: "Write" })]));
      await open_tasks_tab(1);
      expect(titles()).toEqual(["Write"]);
      expect(screen.queryByText("Tolvane is not answering.")).toBeNull();
    });
  });
});

import { render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke } from "../../bridge/bridge";
import { with_query_client } from "../../tests/support/query_client";
import { project_record, task_record } from "../../tests/support/records";
import { empty_snapshot } from "../../tests/support/snapshots";
import { ProjectDetailPage } from "./project_detail_page";

// Opening a project page, with every call it makes answered at the bridge: what it asks the
// database is recorded there, statement by statement.

vi.mock("../../bridge/bridge", async (actual) => ({
  ...(await actual<typeof import("../../bridge/bridge")>()),
  invoke: vi.fn(),
  invoke_with_json: vi.fn(() => Promise.reject("Not part of this test.")),
}));
vi.mock("../../data/timer", async (actual) => ({
  ...(await actual<typeof import("../../data/timer")>()),
  useTimer: () => ({ running: null, start: () => Promise.reject(), stop: () => Promise.reject(), refresh: () => Promise.resolve() }),
}));

const PATH = "/home/me/code/p1";
const PROJECT = project_record(1, { path: PATH });
const TASKS = [task_record(1, { title: "Draw the coast" }), task_record(2, { title: "Name the rivers", status: "done" })];

/** The rows a statement of the page gets: its project and tasks, nothing else stored. */
function rows_for(query: string): unknown[] {
  if (/^SELECT \* FROM projects WHERE id = \$1/.test(query)) return [PROJECT];
  if (/^SELECT \* FROM tasks WHERE project_id = \$1/.test(query)) return TASKS;
  return [];
}

const ANSWERS: Record<string, (args: Record<string, unknown>) => unknown> = {
  "plugin:sql|load": () => "sqlite:tolvane.db",
  "plugin:sql|select": (args) => rows_for(String(args.query)),
  "plugin:sql|execute": () => ({ rowsAffected: 1, lastInsertId: 0 }),
  get_project_snapshot: () => empty_snapshot("f1", Date.now()),
  has_api_key: () => false,
  has_projectbase: () => true,
  read_projectbase: () => null,
  find_project_icon: () => null,
  get_assistant_activity: () => ({ checked_at_ms: Date.now(), sessions: [], selected_session_id: null, entries: [], warnings: [], sources: [] }),
};

afterEach(() => vi.resetAllMocks());

describe("opening a project page", () => {
  it("sends each SELECT once", async () => {
    const selects: string[] = [];
    vi.mocked(invoke).mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
      if (cmd === "plugin:sql|select") selects.push(`${String(args.query)} ${JSON.stringify(args.values)}`);
      const answer = ANSWERS[cmd];
      if (!answer) throw "Not part of this test.";
      return answer(args) as never;
    });
    const { wrapper: Cache } = with_query_client();
    const router = createMemoryRouter([{ path: "/projects/:id", element: <ProjectDetailPage /> }], { initialEntries: ["/projects/1"] });
    render(
      <Cache>
        <RouterProvider router={router} />
      </Cache>,
    );

    // Everything the Overview reads is in: the queue, the recap and the review history.
    expect(await screen.findByText("Draw the coast")).toBeInTheDocument();
    await waitFor(() => {
      for (const loading of ["Loading your queue…", "Loading your previous checkpoint…", "Loading review history…"]) {
        expect(screen.queryByText(loading)).toBeNull();
      }
    });
    expect(screen.getByText("This visit establishes your first checkpoint. Reopen the project later to see what changed.")).toBeInTheDocument();
    // The statistics, the briefing's phase and the activity are read too, in the background.
    await waitFor(() => expect(selects.some((sql) => /JOIN time_log/.test(sql))).toBe(true));
    await waitFor(() => expect(selects.some((sql) => /FROM briefings/.test(sql))).toBe(true));

    const repeated = selects.filter((sql, index) => selects.indexOf(sql) !== index);
    expect(repeated).toEqual([]);
    // One read of the minutes per day serves the statistics and the pace.
    expect(selects.filter((sql) => /FROM tasks AS t JOIN time_log/.test(sql))).toHaveLength(1);
  });
});

import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ObservedFile, ProjectSnapshot } from "../../../bridge/commands/activity";
import { load_session_state, save_checkpoint } from "../../../review/session_state";
import { project_record, task_record } from "../../../tests/support/records";
import { SessionRecap } from "./session_recap";
import { project_keys } from "../../../data/queries";
import { with_query_client } from "../../../tests/support/query_client";

vi.mock("../../../review/session_state", async (actual) => ({
  ...(await actual<typeof import("../../../review/session_state")>()),
  load_session_state: vi.fn(),
  save_checkpoint: vi.fn(),
  save_handoff_note: vi.fn(),
}));

const PATH = "/home/me/app";
const file = (path: string, modified_at_ms: number): ObservedFile => ({ path, status: " M", modified_at_ms, bytes: 10 });
const snapshot = (checked_at_ms: number, files: ObservedFile[]): ProjectSnapshot => ({
  checked_at_ms,
  fingerprint: `f${checked_at_ms}`,
  git: { is_repo: true, current_branch: "main", last_commit_date: null, last_commit_message: null, uncommitted_changes_count: files.length, recent_commits: [], checked_at_ms },
  files,
  scanned_files: files.length,
  truncated: false,
  warnings: [],
});

afterEach(() => vi.resetAllMocks());

describe("SessionRecap", () => {
  it("makes the evidence list only while it is unfolded, and saves each new task list", async () => {
    const before = snapshot(1_000, []);
    vi.mocked(load_session_state).mockResolvedValue({ checkpoint: { project_path: PATH, snapshot: before, tasks: [] }, note: "" });
    vi.mocked(save_checkpoint).mockResolvedValue();
    const project = project_record(1, { path: PATH });
    const now = snapshot(9_000, [file("src/app.ts", 5_000), file("src/util/b.ts", 6_000)]);
    const tasks = [task_record(1, { title: "First" })];
    const props = { project, snapshot: now, checkError: null };
    const { rerender } = render(<SessionRecap {...props} tasks={tasks} />, with_query_client());

    expect(await screen.findByText("2 listed files changed in src, src/util.")).toBeInTheDocument();
    expect(screen.queryByText("src/app.ts")).toBeNull();
    await userEvent.click(screen.getByText("Comparison & evidence"));
    expect(await screen.findByText("src/app.ts")).toBeInTheDocument();
    expect(screen.getByText("src/util/b.ts")).toBeInTheDocument();

    // A rename keeps the comparison and the unfolded list, and is stored with the snapshot.
    await waitFor(() => expect(save_checkpoint).toHaveBeenCalledTimes(1));
    const renamed = [task_record(1, { title: "Renamed" })];
    rerender(<SessionRecap {...props} tasks={renamed} />);
    expect(screen.getByText("src/app.ts")).toBeInTheDocument();
    await waitFor(() => expect(save_checkpoint).toHaveBeenLastCalledWith({ id: 1, path: PATH }, now, renamed));

    await userEvent.click(screen.getByText("Comparison & evidence"));
    await waitFor(() => expect(screen.queryByText("src/app.ts")).toBeNull());
  });

  it("stores a list the page's cache takes at once, not again when it renders, and stores a new snapshot with the newest list", async () => {
    vi.mocked(load_session_state).mockResolvedValue({ checkpoint: null, note: "" });
    const failing = { fail: true };
    vi.mocked(save_checkpoint).mockImplementation(() => (failing.fail ? Promise.reject("The disk is full.") : Promise.resolve()));
    const project = project_record(1, { path: PATH });
    const first = snapshot(1_000, []);
    const { client, wrapper } = with_query_client();
    const publish = (list: ReturnType<typeof task_record>[]) => client.setQueryData(project_keys.tasks(1), list);
    const tasks = [task_record(1, { title: "First" })];
    const props = { project, checkError: null };
    const { rerender } = render(<SessionRecap {...props} snapshot={first} tasks={tasks} />, { wrapper });
    await waitFor(() => expect(save_checkpoint).toHaveBeenCalledTimes(1));
    // The core's sentence keeps its own full stop; no second one is added after it.
    expect(await screen.findByText("Could not save the next checkpoint: The disk is full. The next successful check will retry.")).toBeInTheDocument();
    failing.fail = false;

    // Taken by the cache: stored before any render, and the render that shows it stores nothing more.
    const renamed = [task_record(1, { title: "Renamed" })];
    publish(renamed);
    expect(save_checkpoint).toHaveBeenCalledTimes(2);
    expect(save_checkpoint).toHaveBeenLastCalledWith({ id: 1, path: PATH }, first, renamed);
    rerender(<SessionRecap {...props} snapshot={first} tasks={renamed} />);
    await waitFor(() => expect(screen.queryByText(/Could not save the next checkpoint/)).toBeNull());
    expect(save_checkpoint).toHaveBeenCalledTimes(2);

    // A recap that still shows an older list (a hidden Overview) stores the next snapshot
    // with the cache's newest list.
    const done = [task_record(1, { title: "Renamed", status: "done" })];
    publish(done);
    const second = snapshot(2_000, []);
    rerender(<SessionRecap {...props} snapshot={second} tasks={renamed} />);
    await waitFor(() => expect(save_checkpoint).toHaveBeenLastCalledWith({ id: 1, path: PATH }, second, done));
    expect(save_checkpoint).toHaveBeenCalledTimes(4);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";
import { WorkspacePage } from "./workspace_page";
import { ProjectCard, removal_question } from "./project_card";
import { PortfolioInsights } from "./portfolio_insights";
import { count_project_removal, list_projects, delete_project, touch_project_opened } from "../../data/projects";
import { get_portfolio_summary, list_open_tasks, type PortfolioSummary } from "../../data/stats";
import { list_all_deferred_task_ids } from "../../data/session_state";
import { get_git_status, type GitStatus } from "../../bridge/commands/git";
import { has_api_key } from "../../bridge/commands/keychain";
import { fetch_project_snapshot, type ProjectSnapshot } from "../../bridge/commands/activity";
import { reveal_item_in_dir } from "../../bridge/commands/opener";
import { open_in_vscode } from "../../intake/open_in_vscode";
import { load_project_icon } from "../../data/project_icons";
import type { ProjectRecord } from "../../data/records";
import { open_task, project_record } from "../../tests/support/records";
import { deferred, type Deferred } from "../../tests/support/deferred";
import { with_query_client } from "../../tests/support/query_client";
import { folder_keys, read_afresh, WORKSPACE } from "../../data/queries";

vi.mock("../../data/projects", () => ({
  list_projects: vi.fn(),
  delete_project: vi.fn(),
  touch_project_opened: vi.fn(),
  count_project_removal: vi.fn(() => Promise.resolve({ tasks: 0, minutes: 0, reviews: 0, decisions: 0 })),
}));
vi.mock("../../data/stats", () => ({ list_open_tasks: vi.fn(), get_portfolio_summary: vi.fn() }));
vi.mock("../../data/session_state", () => ({ list_all_deferred_task_ids: vi.fn() }));
vi.mock("../../bridge/commands/git", () => ({ get_git_status: vi.fn() }));
vi.mock("../../bridge/commands/keychain", () => ({ has_api_key: vi.fn() }));
vi.mock("../../bridge/commands/activity", () => ({ fetch_project_snapshot: vi.fn() }));
vi.mock("../../bridge/commands/opener", () => ({ reveal_item_in_dir: vi.fn() }));
vi.mock("../../intake/open_in_vscode", () => ({ open_in_vscode: vi.fn() }));
vi.mock("../../data/project_icons", () => ({ load_project_icon: vi.fn() }));
// The weekly brief loads its own data; these tests count the page's own reads.
vi.mock("./weekly_brief_slot", () => ({ WeeklyBriefSlot: () => null }));

const STATUS: GitStatus = {
  is_repo: true,
  current_branch: "main",
  last_commit_date: null,
  last_commit_message: "Ship the map",
  uncommitted_changes_count: 2,
  recent_commits: [],
  checked_at_ms: 0,
};

function snapshot(extra: Partial<ProjectSnapshot> = {}): ProjectSnapshot {
  return { checked_at_ms: Date.now(), fingerprint: "f", git: STATUS, files: [], scanned_files: 3, truncated: false, warnings: [], ...extra };
}

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname + location.search}</p>;
}

function show(element: React.ReactNode) {
  const router = createMemoryRouter([{ path: "*", element: (<><Where />{element}</>) }], { initialEntries: ["/"] });
  const { client, wrapper } = with_query_client();
  render(<RouterProvider router={router} />, { wrapper });
  return client;
}

beforeEach(() => {
  vi.mocked(list_projects).mockResolvedValue([]);
  vi.mocked(list_open_tasks).mockResolvedValue([]);
  vi.mocked(get_portfolio_summary).mockResolvedValue(null as unknown as PortfolioSummary);
  vi.mocked(list_all_deferred_task_ids).mockResolvedValue([]);
  vi.mocked(get_git_status).mockResolvedValue(STATUS);
  vi.mocked(has_api_key).mockResolvedValue(false);
  vi.mocked(fetch_project_snapshot).mockResolvedValue(snapshot());
  vi.mocked(load_project_icon).mockResolvedValue(null);
});

afterEach(() => {
  vi.useRealTimers();
  vi.resetAllMocks();
});

/** Answers the removal's question in the page's own dialog; returns the question asked. */
async function answer_removal(yes: boolean): Promise<string> {
  const dialog = await screen.findByRole("dialog", { name: "Remove project" });
  const question = dialog.querySelector("p")?.textContent ?? "";
  await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: yes ? "Remove project" : "Cancel" })));
  return question;
}

describe("WorkspacePage", () => {
  it("shows the empty state once the projects loaded", async () => {
    show(<WorkspacePage />);
    expect(screen.getByText("Loading projects…")).toBeInTheDocument();
    expect(await screen.findByText("No projects yet")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Check files for all projects" })).not.toBeInTheDocument();
  });

  it("applies only the latest load it started", async () => {
    const older = deferred<ProjectRecord[]>();
    const newer = deferred<ProjectRecord[]>();
    vi.mocked(list_projects).mockReturnValueOnce(older.promise).mockReturnValueOnce(newer.promise);
    const client = show(<WorkspacePage />);
    // As a project added elsewhere does.
    await act(async () => void read_afresh(client, WORKSPACE));
    await act(async () => newer.resolve([project_record(2, { name: "Newer" })]));
    await act(async () => older.resolve([project_record(1, { name: "Older" })]));
    expect(screen.getByRole("article", { name: "Newer project" })).toBeInTheDocument();
    expect(screen.queryByRole("article", { name: "Older project" })).not.toBeInTheDocument();
  });

  it("keeps the page when the open tasks fail and offers a retry; blocks it when the projects fail", async () => {
    vi.mocked(list_projects).mockResolvedValueOnce([project_record(1, { name: "Atlas" })]).mockRejectedValueOnce("disk I/O error");
    vi.mocked(list_open_tasks).mockRejectedValueOnce("no such table: tasks");
    show(<WorkspacePage />);
    expect(await screen.findByText(/Task counts couldn't load\./)).toBeInTheDocument();
    const card = screen.getByRole("article", { name: "Atlas project" });
    expect(within(card).getByText("Task queue unavailable")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Needs attention/ })).toBeDisabled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Retry" })));
    expect(await screen.findByText("Couldn't load projects.")).toBeInTheDocument();
    expect(screen.getByText("disk I/O error")).toBeInTheDocument();
  });

  const NOT_A_FOLDER = "Not a folder.";
  const NO_ANSWER = "Tolvane is not reachable. Check that the program is still running.";
  it.each([
    [[], NOT_A_FOLDER, "File status checked. Review proposed next steps separately inside each project."],
    [["/home/me/code/p3"], NOT_A_FOLDER, "Could not check 1 project folder. Try again or check that the folders are available."],
    [["/home/me/code/p3", "/home/me/code/p5"], NOT_A_FOLDER, "Could not check 2 project folders. Try again or check that the folders are available."],
    // The program, not the folders, failed: the message says so.
    [
      ["/home/me/code/p1", "/home/me/code/p2", "/home/me/code/p3", "/home/me/code/p4"],
      NO_ANSWER,
      "Tolvane did not answer, so 4 project folders were not checked. Check that the program is still running, then try again.",
    ],
    [["/home/me/code/p2"], "Tolvane answered with HTTP status 502.", "Tolvane did not answer, so 1 project folder was not checked. Check that the program is still running, then try again."],
    [
      ["/home/me/code/p2", "/home/me/code/p3"],
      "This page is not allowed to talk to Tolvane. Open the address the program printed.",
      "Tolvane refused this page, so 2 project folders were not checked. Open the address the program printed.",
    ],
  ])("a check the user starts with failing folders %j (%s) says so", async (unreachable, reason, message) => {
    vi.mocked(list_projects).mockResolvedValue([1, 2, 3, 4, 5, 6].map((id) => project_record(id, { type: id === 6 ? "physical" : id === 4 ? "hybrid" : "code" })));
    vi.mocked(get_git_status).mockImplementation((path) => (unreachable.includes(path) ? Promise.reject(reason) : Promise.resolve(STATUS)));
    show(<WorkspacePage />);
    const button = await screen.findByRole("button", { name: "Check files for all projects" });
    await vi.waitFor(() => expect(fetch_project_snapshot).toHaveBeenCalledTimes(6));
    await act(async () => fireEvent.click(button));
    expect(await screen.findByRole("status")).toHaveTextContent(message);
    expect(get_git_status).toHaveBeenCalledTimes(5);
    expect(vi.mocked(get_git_status).mock.calls.every(([, force]) => force === true)).toBe(true);
    // The finished check reloads the page data once and every card reads its snapshot again.
    expect(list_projects).toHaveBeenCalledTimes(2);
    await vi.waitFor(() => expect(fetch_project_snapshot).toHaveBeenCalledTimes(12));
  });

  it("checks at most four folders at once, so the page's other requests are not stuck behind them", async () => {
    const answers: Deferred<GitStatus>[] = [];
    vi.mocked(get_git_status).mockImplementation(() => {
      const answer = deferred<GitStatus>();
      answers.push(answer);
      return answer.promise;
    });
    vi.mocked(list_projects).mockResolvedValue([1, 2, 3, 4, 5, 6, 7].map((id) => project_record(id)));
    show(<WorkspacePage />);
    const button = await screen.findByRole("button", { name: "Check files for all projects" });
    await vi.waitFor(() => expect(fetch_project_snapshot).toHaveBeenCalledTimes(7));
    await act(async () => fireEvent.click(button));
    expect(answers).toHaveLength(4);
    await act(async () => answers[0].resolve(STATUS));
    expect(answers).toHaveLength(5);
    for (let settled = 1; settled < 7; settled++) {
      await vi.waitFor(() => expect(answers.length).toBeGreaterThan(settled));
      await act(async () => answers[settled].reject("Not a folder."));
    }
    expect(await screen.findByRole("status")).toHaveTextContent("Could not check 6 project folders.");
  });

  it("repeats a silent check every 30 seconds even without code projects, and one check at a time", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    vi.mocked(list_projects).mockResolvedValue([project_record(1, { type: "physical" }), project_record(2, { type: "content" })]);
    show(<WorkspacePage />);
    await screen.findByRole("article", { name: "project 1 project" });
    expect(screen.queryByRole("button", { name: "Check files for all projects" })).not.toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(30_000));
    await vi.waitFor(() => expect(list_projects).toHaveBeenCalledTimes(2));
    await act(async () => vi.advanceTimersByTime(30_000));
    await vi.waitFor(() => expect(list_projects).toHaveBeenCalledTimes(3));
    expect(get_git_status).not.toHaveBeenCalled();
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });

  it("disables Check files while a silent check runs and shows no message after it", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const slow = deferred<GitStatus>();
    vi.mocked(list_projects).mockResolvedValue([project_record(1)]);
    vi.mocked(get_git_status).mockReturnValue(slow.promise);
    show(<WorkspacePage />);
    await screen.findByRole("article", { name: "project 1 project" });
    await act(async () => vi.advanceTimersByTime(30_000));
    const button = screen.getByRole("button", { name: "Check files for all projects" });
    expect(button).toHaveAttribute("aria-disabled", "true");
    expect(button).toHaveTextContent("Checking…");
    window.dispatchEvent(new Event("focus"));
    expect(get_git_status).toHaveBeenCalledTimes(1);
    await act(async () => slow.resolve(STATUS));
    expect(button).toHaveTextContent("Check files");
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });
});

describe("PortfolioInsights", () => {
  const summary = (extra: Partial<PortfolioSummary>): PortfolioSummary => ({
    total_projects: 2,
    code_projects: 2,
    total_open_tasks: 0,
    total_done_tasks: 0,
    done_this_week: 0,
    total_estimated_minutes_remaining: 0,
    total_actual_minutes_logged: 0,
    blocked_tasks: 0,
    stalest_projects: [],
    most_overdue: [],
    active_project: null,
    ...extra,
  });

  it("shows nothing without flagged projects", () => {
    show(<PortfolioInsights summary={summary({})} />);
    expect(screen.queryByText("Details")).not.toBeInTheDocument();
  });

  it("lists the stalest and most overdue projects, each chip opening its project", () => {
    show(
      <PortfolioInsights
        summary={summary({
          stalest_projects: [{ project_id: 4, project_name: "Atlas", last_activity_at: "2025-01-02 10:00:00", days_since: 40 }],
          most_overdue: [{ project_id: 5, project_name: "Beacon", last_activity_at: null, days_since: 3 }],
        })}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: /Details/ }));
    expect(screen.getByRole("button", { name: /Details/ })).toHaveTextContent("Details(2 flagged)");
    expect(screen.getByText("Not opened in Tolvane recently")).toBeInTheDocument();
    const stale = screen.getByRole("button", { name: "Atlas 6w" });
    expect(stale).toHaveAttribute("title", "Last Tolvane activity (not editor activity): 2025-01-02 10:00:00");
    expect(screen.getByRole("button", { name: "Beacon 3 overdue" })).toBeInTheDocument();
    fireEvent.click(stale);
    expect(screen.getByTestId("where")).toHaveTextContent("/projects/4");
  });
});

describe("ProjectCard", () => {
  const card = (project: ProjectRecord, extra: Partial<React.ComponentProps<typeof ProjectCard>> = {}) => (
    <ProjectCard project={project} onChange={() => undefined} pinned={false} {...extra} />
  );

  it.each([
    [
      "the newest saved file",
      snapshot({ files: [{ path: "gone.ts", status: " D", modified_at_ms: null, bytes: 0 }, { path: "src/map.ts", status: " M", modified_at_ms: Date.now() - 120_000, bytes: 5 }] }),
      "src/map.ts · saved 2m ago",
      "2 uncommitted files",
    ],
    [
      "the newest saved file listed after older changes",
      snapshot({
        files: [
          { path: "src/old.ts", status: " M", modified_at_ms: Date.now() - 3 * 3_600_000, bytes: 5 },
          { path: "gone.ts", status: " D", modified_at_ms: null, bytes: 0 },
          { path: "notes/today.md", status: "", modified_at_ms: Date.now() - 120_000, bytes: 5 },
        ],
      }),
      "notes/today.md · saved 2m ago",
      "2 uncommitted files",
    ],
    ["the last commit", snapshot({ files: [{ path: "gone.ts", status: " D", modified_at_ms: null, bytes: 0 }] }), "Commit: Ship the map", "2 uncommitted files"],
    ["one uncommitted file in the singular", snapshot({ git: { ...STATUS, uncommitted_changes_count: 1 } }), "Commit: Ship the map", "1 uncommitted file"],
    [
      "that nothing was saved",
      snapshot({ git: { ...STATUS, is_repo: false, last_commit_message: null }, truncated: true }),
      "No recent saved files in this check.",
      "File times only · Partial check",
    ],
  ])("shows %s as the latest observation", async (_name, snap, first, second) => {
    vi.mocked(fetch_project_snapshot).mockResolvedValue(snap);
    show(card(project_record(1)));
    // The line is made of parts (the path's folders, its file name, the time); it reads as one.
    expect(await screen.findByText((_text, element) => element?.tagName === "P" && element.textContent === first)).toBeInTheDocument();
    expect(screen.getByText(second)).toBeInTheDocument();
  });

  it("shows the failure text after a failed read that followed a good one, keeping the old branch and warnings", async () => {
    vi.mocked(fetch_project_snapshot)
      .mockResolvedValueOnce(snapshot({ warnings: ["Partial check: a time, file-count, or access limit was reached. This is not a complete view of the project."] }))
      .mockRejectedValue("Not a folder.");
    // The page's file check reads the card's snapshot again.
    const client = show(card(project_record(1)));
    expect(await screen.findByText("Branch: main")).toBeInTheDocument();
    await act(async () => void client.invalidateQueries({ queryKey: folder_keys.snapshot("/home/me/code/p1") }));
    expect(await screen.findByText("Folder check failed. Retry with Check files.")).toBeInTheDocument();
    expect(screen.getByText("Branch: main")).toBeInTheDocument();
    expect(screen.getByText(/^Partial check: a time/)).toBeInTheDocument();
    expect(screen.getByText("File check unavailable")).toBeInTheDocument();
    expect(fetch_project_snapshot).toHaveBeenCalledTimes(2);
  });

  it("shows focus, the next task, counts and a pin that says what it does", async () => {
    const on_pin = vi.fn();
    show(
      card(project_record(3, { name: "Atlas", phase: "mvp", one_liner: "Maps", current_focus: null }), {
        pinned: true,
        onTogglePin: on_pin,
        taskSummary: { open: 1, inProgress: 0, blocked: 1, overdue: 0 },
        nextTask: { id: 9, title: "Draw the coast" },
      }),
    );
    const article = screen.getByRole("article", { name: "Atlas project" });
    // The phase in its own capitals.
    expect(within(article).getByText("MVP")).toBeInTheDocument();
    expect(within(article).getByText("Maps")).toBeInTheDocument();
    expect(within(article).getByRole("link", { name: "Draw the coast" })).toHaveAttribute("href", "/projects/3?task=9");
    expect(within(article).getByText(/1 open task/)).toHaveTextContent(/^1 open task · 1 blocked$/);
    const pin = within(article).getByRole("button", { name: "Unpin Atlas" });
    expect(pin).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(pin);
    expect(on_pin).toHaveBeenCalledWith(3);
  });

  it.each([
    [{ open: 2, inProgress: 0, blocked: 2, overdue: 0 }, "Review blocked or deferred work."],
    [{ open: 0, inProgress: 0, blocked: 0, overdue: 0 }, "Choose a next step inside the project."],
  ])("without a next task and counts %o says %s", (summary, text) => {
    show(card(project_record(1), { taskSummary: summary }));
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByText("Set your focus in Project details.")).toBeInTheDocument();
  });

  it.each([
    [{ tasks: 12, minutes: 450, reviews: 0, decisions: 0 }, "Its 12 tasks and 7h 30m of logged time will be deleted; its folder"],
    [{ tasks: 1, minutes: 0, reviews: 0, decisions: 0 }, "Its 1 task will be deleted; its folder"],
    [{ tasks: 3, minutes: 61, reviews: 1, decisions: 2 }, "Its 3 tasks, 1h 1m of logged time, 1 change review and 2 decisions will be deleted; its folder"],
    [{ tasks: 0, minutes: 0, reviews: 2, decisions: 1 }, "Its 2 change reviews and 1 decision will be deleted; its folder"],
    [{ tasks: 0, minutes: 0, reviews: 0, decisions: 0 }, "Its folder"],
  ])("the removal question for %o names what goes with the project", (counts, middle) => {
    expect(removal_question("scratch", counts)).toBe(`Remove "scratch" from Tolvane? ${middle} will stay on your computer.`);
  });

  it("asks about what goes with the project, and removes nothing when its counts cannot be read", async () => {
    vi.mocked(count_project_removal).mockRejectedValueOnce("database is locked").mockResolvedValueOnce({ tasks: 2, minutes: 90, reviews: 0, decisions: 0 });
    show(card(project_record(4, { name: "Atlas" })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove" })));
    expect(screen.getByRole("alert")).toHaveTextContent("database is locked");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(delete_project).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove" })));
    expect(count_project_removal).toHaveBeenLastCalledWith(4);
    expect(await answer_removal(true)).toBe('Remove "Atlas" from Tolvane? Its 2 tasks and 1h 30m of logged time will be deleted; its folder will stay on your computer.');
    expect(delete_project).toHaveBeenCalledWith(4);
  });

  it("asks before removing, opens VS Code then marks the project opened, and shows an action's failure", async () => {
    const on_change = vi.fn();
    vi.mocked(count_project_removal).mockResolvedValue({ tasks: 0, minutes: 0, reviews: 0, decisions: 0 });
    vi.mocked(open_in_vscode).mockRejectedValueOnce(new Error("boom")).mockResolvedValueOnce(undefined);
    vi.mocked(reveal_item_in_dir).mockResolvedValue(null);
    show(card(project_record(4, { name: "Atlas" }), { onChange: on_change }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove" })));
    expect(await answer_removal(false)).toBe('Remove "Atlas" from Tolvane? Its folder will stay on your computer.');
    expect(delete_project).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove" })));
    await answer_removal(true);
    expect(delete_project).toHaveBeenCalledWith(4);
    expect(on_change).toHaveBeenCalledTimes(1);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "VS Code" })));
    expect(screen.getByRole("alert")).toHaveTextContent("boom");
    expect(touch_project_opened).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "VS Code" })));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    expect(touch_project_opened).toHaveBeenCalledWith(4);
    expect(on_change).toHaveBeenCalledTimes(2);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "File manager" })));
    expect(reveal_item_in_dir).toHaveBeenCalledWith("/home/me/code/p4");
  });

  it("offers the repository page and the live site only when their links make sense", () => {
    show(card(project_record(1, { name: "Atlas", repo_url: "git@github.com:me/atlas.git", live_url: "atlas.example.org" })));
    expect(screen.getByRole("button", { name: "Repository" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Open Atlas live site" })).toBeInTheDocument();
  });
});

describe("WorkspacePage with the library", () => {
  it("filters by view and words, sorts by name, pins first, and remembers sort and pins", async () => {
    vi.mocked(list_projects).mockResolvedValue([
      project_record(1, { name: "Zeta", phase: "dormant" }),
      project_record(2, { name: "alpha 10", one_liner: "maps" }),
      project_record(3, { name: "Alpha 2" }),
    ]);
    vi.mocked(list_open_tasks).mockResolvedValue([open_task(5, { project_id: 3, status: "blocked" })]);
    show(<WorkspacePage />);
    await screen.findByRole("article", { name: "Zeta project" });
    const names = () => screen.getAllByRole("article").map((a) => a.getAttribute("aria-label"));
    expect(screen.getByText("3 of 3 projects")).toBeInTheDocument();

    fireEvent.change(screen.getByLabelText("Sort by"), { target: { value: "name" } });
    expect(names()).toEqual(["Alpha 2 project", "alpha 10 project", "Zeta project"]);
    expect(localStorage.getItem("tolvane:library-sort")).toBe("name");

    fireEvent.click(screen.getByRole("button", { name: "Pin Zeta" }));
    expect(names()[0]).toBe("Zeta project");
    expect(localStorage.getItem("tolvane:pinned-projects")).toBe("[1]");
    expect(screen.getByText(/Pinned projects appear first/)).toHaveTextContent("3 of 3 projects · Pinned projects appear first");

    fireEvent.click(screen.getByRole("button", { name: "Needs attention 1" }));
    expect(names()).toEqual(["Alpha 2 project"]);
    fireEvent.click(screen.getByRole("button", { name: "Active 2" }));
    fireEvent.change(screen.getByLabelText("Filter project library"), { target: { value: "MAPS" } });
    expect(names()).toEqual(["alpha 10 project"]);
    expect(screen.getByText("1 of 3 projects · Pinned projects appear first")).toBeInTheDocument();

    fireEvent.change(screen.getByLabelText("Filter project library"), { target: { value: "nothing like it" } });
    expect(screen.getByText("No projects match this view")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Show all projects" }));
    expect(names()).toHaveLength(3);
    expect(screen.getByLabelText("Filter project library")).toHaveValue("");

    fireEvent.click(screen.getByRole("button", { name: "Unpin Zeta" }));
    fireEvent.click(screen.getByRole("button", { name: "Pinned 0" }));
    expect(screen.getByText("Keep your go-to projects close")).toBeInTheDocument();
  });
});

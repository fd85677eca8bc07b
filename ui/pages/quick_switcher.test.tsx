import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";
import { match_score, quick_results, result_key, QuickSearch } from "./quick_search";
import { QuickSwitcherDialog } from "./quick_switcher_dialog";
import { list_projects } from "../data/projects";
import { list_open_tasks } from "../data/stats";
import { open_task, project_record } from "../tests/support/records";
import { deferred } from "../tests/support/deferred";

vi.mock("../data/projects", () => ({ list_projects: vi.fn() }));
vi.mock("../data/stats", () => ({ list_open_tasks: vi.fn() }));

afterEach(() => vi.resetAllMocks());

describe("match_score", () => {
  it.each([
    ["atlas", "atlas", 1000],
    ["atlas maps", "atlas", 800],
    ["the atlas", "atlas", 496],
    [`${"x".repeat(250)}atlas`, "atlas", 300],
    ["beacon", "atlas", 0],
  ])("%s for %s scores %i", (text, query, score) => {
    expect(match_score(text, query)).toBe(score);
  });
});

describe("quick_results", () => {
  const projects = [
    project_record(1, { name: "Deploy" }),
    project_record(2, { name: "Beacon", one_liner: "deploy pipeline" }),
    project_record(3, { name: `My ${"long ".repeat(50)}deploy tools` }),
    project_record(4, { name: "Harbor", path: "/srv/ship/it", current_focus: "cut a release" }),
  ];
  const tasks = [
    open_task(10, { title: "Deploy docs", project_id: 2 }),
    open_task(11, { title: "Fix login", description: "deploy" }),
    open_task(12, { title: "Write the deploy notes" }),
    open_task(13, { title: "Unrelated", description: "before we deploy, check" }),
  ];
  const keys = (query: string) => quick_results(projects, tasks, query).map((r) => `${result_key(r)}:${Math.round(r.score)}`);

  it("ranks an exact name, then title prefixes, description matches, contained names, and texts found elsewhere", () => {
    expect(keys("DEPLOY ")).toEqual(["p-1:1000", "t-10:800", "t-11:600", "t-12:490", "p-3:300", "t-13:294", "p-2:200"]);
  });

  it("finds a project by two words that only its other texts hold", () => {
    expect(keys("ship release")).toEqual(["p-4:200"]);
  });

  it("shows at most 12 rows, projects before tasks on a tie", () => {
    const many = Array.from({ length: 10 }, (_, i) => project_record(100 + i, { name: `alpha ${i}` }));
    const many_tasks = Array.from({ length: 10 }, (_, i) => open_task(200 + i, { title: `alpha task ${i}` }));
    const rows = quick_results(many, many_tasks, "alpha");
    expect(rows).toHaveLength(12);
    expect(rows.map(result_key)).toEqual([...many.map((p) => `p-${p.id}`), "t-200", "t-201"]);
  });

  it.each(["", "   "])("a blank query %j shows the first 8 projects and no tasks", (query) => {
    const many = Array.from({ length: 10 }, (_, i) => project_record(i + 1));
    expect(quick_results(many, tasks, query).map(result_key)).toEqual(many.slice(0, 8).map((p) => `p-${p.id}`));
  });
});

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname + location.search}</p>;
}

function show_search(on_select = vi.fn()) {
  const projects = [project_record(1, { name: "Atlas", phase: "mvp" }), project_record(2, { name: "Beacon" })];
  const tasks = [open_task(7, { title: "Atlas export", project_id: 1, project_name: "Atlas" }), open_task(8, { title: "Atlas import", project_id: 1 })];
  const router = createMemoryRouter(
    [{ path: "*", element: (<><Where /><QuickSearch projects={projects} tasks={tasks} onSelect={on_select} /><button type="button">outside</button></>) }],
    { initialEntries: ["/"] },
  );
  render(<RouterProvider router={router} />);
  return on_select;
}

const field = () => screen.getByRole("combobox", { name: "Search projects and tasks" });
const selected = () => screen.getByRole("option", { selected: true });

describe("QuickSearch", () => {
  it("shows recent projects at first, with combobox semantics", () => {
    show_search();
    expect(field()).toHaveFocus();
    expect(screen.getByText("Recent projects")).toBeInTheDocument();
    expect(field()).toHaveAttribute("aria-expanded", "true");
    expect(field()).toHaveAttribute("aria-controls", "quick-search-results");
    expect(field()).toHaveAttribute("aria-activedescendant", "quick-result-0");
    expect(screen.getByRole("listbox", { name: "Search results" })).toHaveAttribute("id", "quick-search-results");
    expect(screen.getAllByRole("option")).toHaveLength(2);
  });

  it("wraps the highlight both ways, goes back to the first row on typing, and Enter opens the task", () => {
    const on_select = show_search();
    fireEvent.change(field(), { target: { value: "atlas" } });
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["ProjectAtlasmvp", "Atlas exportin Atlas", "Atlas importin project 1"]);
    fireEvent.keyDown(field(), { key: "ArrowUp" });
    expect(selected()).toHaveAttribute("id", "quick-result-2");
    fireEvent.keyDown(field(), { key: "ArrowDown" });
    expect(selected()).toHaveAttribute("id", "quick-result-0");
    fireEvent.keyDown(field(), { key: "ArrowDown" });
    expect(field()).toHaveAttribute("aria-activedescendant", "quick-result-1");
    fireEvent.change(field(), { target: { value: "atlas " } });
    expect(selected()).toHaveAttribute("id", "quick-result-0");
    fireEvent.keyDown(field(), { key: "ArrowDown" });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(screen.getByTestId("where")).toHaveTextContent("/projects/1?task=7");
    expect(on_select).toHaveBeenCalledTimes(1);
    expect(field()).toHaveValue("");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });

  it("does nothing on keys without results and says so", () => {
    const on_select = show_search();
    fireEvent.change(field(), { target: { value: "zzz" } });
    expect(screen.getByText("No matches.")).toBeInTheDocument();
    for (const key of ["ArrowDown", "ArrowUp", "Enter"]) fireEvent.keyDown(field(), { key });
    expect(on_select).not.toHaveBeenCalled();
    expect(screen.getByTestId("where")).toHaveTextContent(/^\/$/);
  });

  it("collapses on a press outside, Escape and the clear button; typing and focus expand it", () => {
    show_search();
    fireEvent.mouseDown(screen.getByRole("button", { name: "outside" }));
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    fireEvent.change(field(), { target: { value: "bea" } });
    expect(screen.getAllByRole("option")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Clear search" }));
    expect(field()).toHaveValue("");
    expect(field()).toHaveFocus();
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    fireEvent.change(field(), { target: { value: "b" } });
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(field()).toHaveValue("");
    expect(field()).not.toHaveFocus();
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    fireEvent.focus(field());
    expect(screen.getByRole("listbox")).toBeInTheDocument();
  });

  it("highlights a row under the mouse and opens it on a click", () => {
    show_search();
    const rows = screen.getAllByRole("option");
    fireEvent.mouseEnter(rows[1].querySelector("button")!);
    expect(selected()).toBe(rows[1]);
    expect(rows[1].querySelector("button")).toHaveAttribute("tabindex", "-1");
    fireEvent.click(rows[1].querySelector("button")!);
    expect(screen.getByTestId("where")).toHaveTextContent("/projects/2");
  });
});

describe("QuickSwitcherDialog", () => {
  function show_dialog() {
    const on_close = vi.fn();
    const router = createMemoryRouter([{ path: "*", element: <QuickSwitcherDialog onClose={on_close} /> }]);
    render(<RouterProvider router={router} />);
    return on_close;
  }

  it("keeps what loaded, offers a retry for what did not, and closes on Escape", async () => {
    const tasks = deferred<never>();
    vi.mocked(list_projects).mockResolvedValue([project_record(1, { name: "Atlas" })]);
    vi.mocked(list_open_tasks).mockReturnValueOnce(tasks.promise).mockResolvedValue([open_task(5, { title: "Atlas docs" })]);
    const on_close = show_dialog();
    expect(screen.getByRole("dialog", { name: "Switch project" })).toBeInTheDocument();
    expect(screen.getByText("Loading projects and tasks…")).toBeInTheDocument();
    await act(async () => tasks.reject("no tasks"));
    expect(screen.getByRole("alert")).toHaveTextContent("Some results couldn't load. Retry");
    expect(screen.getByText("↑ ↓ to navigate · Enter to open · Esc to close")).toBeInTheDocument();
    fireEvent.change(field(), { target: { value: "atlas" } });
    expect(screen.getAllByRole("option")).toHaveLength(1);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Retry" })));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    fireEvent.change(field(), { target: { value: "atlas" } });
    expect(screen.getAllByRole("option")).toHaveLength(2);
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(on_close).toHaveBeenCalled();
  });

  it("invites a first project when there is none", async () => {
    vi.mocked(list_projects).mockResolvedValue([]);
    vi.mocked(list_open_tasks).mockResolvedValue([]);
    show_dialog();
    expect(await screen.findByText("Add a project folder to get started.")).toBeInTheDocument();
  });
});

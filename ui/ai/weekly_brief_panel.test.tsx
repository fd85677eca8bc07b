import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useParams } from "react-router";
import { WeeklyBriefPanel, is_brief_out_of_date, find_project_by_name } from "./weekly_brief_panel";
import { render_brief_markdown } from "./brief_markdown";
import { generate_weekly_brief } from "./requests/weekly_brief";
import { get_latest_weekly_brief } from "../data/briefings";
import { list_projects } from "../data/projects";
import { count_tasks_done_since } from "../data/tasks";
import { read_weekly_brief_payload } from "./payloads";
import { a_project } from "../tests/support/ai_fixtures";

vi.mock("./requests/weekly_brief", () => ({ generate_weekly_brief: vi.fn() }));
vi.mock("../data/briefings", () => ({ get_latest_weekly_brief: vi.fn() }));
vi.mock("../data/projects", () => ({ list_projects: vi.fn() }));
vi.mock("../data/tasks", () => ({ count_tasks_done_since: vi.fn() }));

const PROJECTS = [a_project({ id: 1, name: "Atlas" }), a_project({ id: 2, name: "Kettle" })];

function stored(payload: unknown, generated_at = new Date().toISOString()) {
  return { id: 1, generated_at, model: "claude-opus-4-7", project_count: 2, payload };
}

function ProjectPage() {
  return <p>Project page {useParams().id}</p>;
}

function show(ai_enabled = true, on_settings = vi.fn()) {
  render(
    <MemoryRouter initialEntries={["/"]}>
      <Routes>
        <Route path="/" element={<WeeklyBriefPanel aiEnabled={ai_enabled} onOpenSettings={on_settings} />} />
        <Route path="/projects/:id" element={<ProjectPage />} />
      </Routes>
    </MemoryRouter>,
  );
  return on_settings;
}

beforeEach(() => {
  vi.mocked(list_projects).mockResolvedValue(PROJECTS);
  vi.mocked(count_tasks_done_since).mockResolvedValue(0);
  vi.mocked(get_latest_weekly_brief).mockResolvedValue(null);
});
afterEach(() => vi.resetAllMocks());

const FIVE = ["One", "Two", "Three", "Four", "Five"];

describe("WeeklyBriefPanel", () => {
  it("without a key offers Connect Claude, which only opens the settings", async () => {
    const settings = show(false);
    await userEvent.click(await screen.findByRole("button", { name: "Connect Claude" }));
    expect(settings).toHaveBeenCalledTimes(1);
    expect(generate_weekly_brief).not.toHaveBeenCalled();
  });

  it("generates a brief from the empty strip and shows its failure there", async () => {
    vi.mocked(generate_weekly_brief).mockRejectedValueOnce(new Error("Request cancelled. Nothing was sent to Anthropic."));
    show();
    await userEvent.click(await screen.findByRole("button", { name: "Generate AI brief" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Request cancelled. Nothing was sent to Anthropic.");

    vi.mocked(generate_weekly_brief).mockResolvedValueOnce({
      id: 9,
      project_count: 2,
      payload: read_weekly_brief_payload({ highlights: ["Atlas moves"] }),
    });
    await userEvent.click(screen.getByRole("button", { name: "Generate AI brief" }));
    expect(await screen.findByText("Atlas moves")).toBeInTheDocument();
    expect(screen.getByText("· just now")).toBeInTheDocument();
  });

  it("folds five highlights to three and remembers the choice", async () => {
    vi.mocked(get_latest_weekly_brief).mockResolvedValue(stored({ highlights: FIVE }));
    show();
    expect(await screen.findByText("+ 2 more — show details")).toBeInTheDocument();
    expect(screen.queryByText("Four")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Show details" }));
    expect(localStorage.getItem("tolvane:weekly-brief-collapsed")).toBe("0");
    for (const text of FIVE) expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Hide" })).toHaveAttribute("aria-expanded", "true");
  });

  it("matches names to projects, ignoring case, and opens them", async () => {
    localStorage.setItem("tolvane:weekly-brief-collapsed", "0");
    vi.mocked(get_latest_weekly_brief).mockResolvedValue(
      stored({
        highlights: ["x"],
        momentum: { project_names: ["atlas", "Ghost"], note: "Commits." },
        stalling: { project_names: [], note: "" },
        focus_this_week: "not an object",
      }),
    );
    show();
    const momentum = (await screen.findByText("Momentum")).parentElement!;
    expect(within(momentum).getByText("Ghost")).toHaveAttribute("title", "Project not found in Tolvane");
    expect(screen.getAllByText("Nothing here this week.")).toHaveLength(3);
    await userEvent.click(within(momentum).getByRole("button", { name: "atlas" }));
    expect(await screen.findByText("Project page 1")).toBeInTheDocument();
  });

  it.each([
    ["2 tasks done since", 2, "2 tasks completed"],
    ["1 task done since", 1, "1 task completed"],
  ])("shows %s and the age of a brief a week old", async (text, count, tooltip) => {
    const week_ago = new Date(Date.now() - 7 * 24 * 3600 * 1000 - 1000).toISOString().replace("T", " ").slice(0, 19);
    vi.mocked(get_latest_weekly_brief).mockResolvedValue(stored({ highlights: ["x"] }, week_ago));
    vi.mocked(count_tasks_done_since).mockResolvedValue(count);
    show();
    const pill = await screen.findByText(text);
    expect(pill).toHaveAttribute("title", `${tooltip} across the portfolio since this brief was generated — synthesis may be behind`);
    expect(count_tasks_done_since).toHaveBeenCalledWith(week_ago);
    expect(screen.getByText("· saved advice is out of date")).toBeInTheDocument();
  });

  it.each([
    ["only a markdown text", { markdown: "## Focus\nShip the **parser** first." }, "parser"],
    ["only a section note", { momentum: { project_names: [], note: "Commits slowed everywhere." } }, "Commits slowed everywhere."],
    ["only a cross-project pattern", { cross_project_pattern: "Everything waits on reviews." }, "Everything waits on reviews."],
  ])("offers the details of a folded brief that holds %s", async (_name, payload, text) => {
    localStorage.setItem("tolvane:weekly-brief-collapsed", "1");
    vi.mocked(get_latest_weekly_brief).mockResolvedValue(stored(payload));
    show();
    expect(await screen.findByText("No highlights — refresh to regenerate.")).toBeInTheDocument();
    expect(screen.queryByText(text)).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Show details" }));
    expect(screen.getByText(text)).toBeInTheDocument();
    // Open, the details speak for themselves: no line above them says there is nothing.
    expect(screen.queryByText("No highlights — refresh to regenerate.")).toBeNull();
  });

  it("says a brief of nothing at all has no highlights, with no details to open", async () => {
    localStorage.setItem("tolvane:weekly-brief-collapsed", "0");
    vi.mocked(get_latest_weekly_brief).mockResolvedValue(stored({}));
    show();
    expect(await screen.findByText("No highlights — refresh to regenerate.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Show details|Hide/ })).toBeNull();
  });

  it("renders a markdown-only brief as text, never as markup", async () => {
    localStorage.setItem("tolvane:weekly-brief-collapsed", "0");
    vi.mocked(get_latest_weekly_brief).mockResolvedValue(
      stored({ highlights: ["x"], markdown: "## Focus\nShip **Atlas** with `make`\n<img src=x onerror=alert(1)>\n- one\n* two" }),
    );
    show();
    const bold = await screen.findByText("Atlas");
    expect(bold.tagName).toBe("STRONG");
    expect(screen.getByText("make").tagName).toBe("CODE");
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByText(/<img src=x onerror=alert\(1\)>/)).toBeInTheDocument();
    expect(screen.getByText("Focus").tagName).toBe("H3");
    expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toContain("two");
  });
});

describe("brief rules", () => {
  it.each([
    [7 * 24 * 3600 * 1000, true],
    [7 * 24 * 3600 * 1000 - 60_000, false],
  ])("a brief %i ms old is out of date: %s", (age, expected) => {
    const now = Date.UTC(2025, 5, 10, 12);
    const generated = new Date(now - age).toISOString().replace("T", " ").slice(0, 19);
    expect(is_brief_out_of_date(generated, now)).toBe(expected);
  });

  it("an unreadable time counts as new", () => {
    expect(is_brief_out_of_date("last Tuesday")).toBe(false);
  });

  it("prefers an exact name over one that differs in case", () => {
    const projects = [a_project({ id: 1, name: "atlas" }), a_project({ id: 2, name: "Atlas" })];
    expect(find_project_by_name(projects, "Atlas")?.id).toBe(2);
    expect(find_project_by_name(projects, "ATLAS")?.id).toBe(1);
    expect(find_project_by_name(projects, "Kettle")).toBeNull();
  });

  it("markdown keeps paragraphs, lists and headings apart", () => {
    render(<div data-testid="md">{render_brief_markdown("Para one\nstill one\n\n# Head\n- a\n- b\nafter")}</div>)
    const md = screen.getByTestId("md");
    expect([...md.firstElementChild!.children].map((node) => [node.tagName, node.textContent])).toEqual([
      ["P", "Para one still one"],
      ["H3", "Head"],
      ["UL", "ab"],
      ["P", "after"],
    ]);
  });
});

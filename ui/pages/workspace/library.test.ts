import { describe, expect, it } from "vitest";
import { format_local_date } from "../../kit/format";
import { open_task, project_record } from "../../tests/support/records";
import {
  filter_library_view,
  project_matches_filter,
  read_library_sort,
  read_pinned_projects,
  sort_library,
  summarize_open_tasks,
  toggle_pin,
  type LibraryView,
} from "./library";

const day = (offset: number) => {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return format_local_date(date);
};

describe("summarize_open_tasks", () => {
  it("counts open, in progress, blocked and overdue tasks per project; sub-tasks count too", () => {
    const counts = summarize_open_tasks([
      open_task(1, { project_id: 1, status: "in_progress", due_date: day(-1) }),
      open_task(2, { project_id: 1, status: "blocked", parent_task_id: 1, due_date: day(0) }),
      open_task(3, { project_id: 1, status: "done", due_date: day(-3) }),
      open_task(4, { project_id: 1, status: "abandoned" }),
      open_task(5, { project_id: 2, due_date: "" }),
      open_task(6, { project_id: 3, status: "done" }),
    ]);
    expect(Object.fromEntries(counts)).toEqual({
      1: { open: 2, inProgress: 1, blocked: 1, overdue: 1 },
      2: { open: 1, inProgress: 0, blocked: 0, overdue: 0 },
    });
  });

  it("compares due dates with the given local day", () => {
    const counts = summarize_open_tasks([open_task(1, { due_date: "2025-03-09" }), open_task(2, { due_date: "2025-03-10" })], "2025-03-10");
    expect(counts.get(1)?.overdue).toBe(1);
  });
});

describe("library views", () => {
  const projects = [
    project_record(1, { phase: "dormant" }),
    project_record(2, { phase: "mvp" }),
    project_record(3, { phase: "launched" }),
    project_record(4, { phase: "ideation" }),
  ];
  const counts = summarize_open_tasks(
    [
      open_task(1, { project_id: 2, status: "todo" }),
      open_task(2, { project_id: 2, status: "blocked", parent_task_id: 1 }),
      open_task(3, { project_id: 3, due_date: day(-1) }),
      open_task(4, { project_id: 4, due_date: day(0) }),
    ],
  );

  it.each<[LibraryView, number[]]>([
    ["all", [1, 2, 3, 4]],
    ["pinned", [3, 1]],
    ["active", [2, 3, 4]],
    ["dormant", [1]],
    ["attention", [2, 3]],
  ])("%s holds %j", (view, ids) => {
    expect(filter_library_view(projects, view, counts, [3, 1, 99]).map((p) => p.id).sort()).toEqual([...ids].sort());
  });

  it("needs attention is empty without task counts", () => {
    expect(filter_library_view(projects, "attention", null, [])).toEqual([]);
  });
});

describe("project_matches_filter", () => {
  const project = project_record(1, {
    name: "Atlas",
    one_liner: "Offline Maps for hikers",
    current_focus: null,
    path: "/home/me/code/atlas-web",
    repo_url: "git@example.com:me/atlas.git",
    live_url: "https://atlas.example.org",
  });

  it.each([
    ["", true],
    ["   ", true],
    ["  maps   ATLAS-WEB  ", true],
    ["mapsatlas-web", false],
    ["hikers example.org", true],
    ["maps nowhere", false],
    ["null", false],
  ])("%j matches: %s", (query, expected) => {
    expect(project_matches_filter(project, query)).toBe(expected);
  });
});

describe("sort_library", () => {
  const projects = [
    project_record(1, { name: "Alpha 10" }),
    project_record(2, { name: "Zeta" }),
    project_record(3, { name: "alpha 2" }),
    project_record(4, { name: "Émile" }),
    project_record(5, { name: "echo" }),
    project_record(6, { name: "Beta" }),
  ];
  const ids = (list: { id: number }[]) => list.map((p) => p.id);

  it("keeps the incoming order for recent, pinned projects first in their own order", () => {
    expect(ids(sort_library(projects, "recent", [6, 2]))).toEqual([2, 6, 1, 3, 4, 5]);
    expect(ids(projects)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it("sorts names by letters ignoring case and accents, numbers by value, pinned first", () => {
    expect(ids(sort_library(projects, "name", []))).toEqual([3, 1, 6, 5, 4, 2]);
    expect(ids(sort_library(projects, "name", [2, 6]))).toEqual([6, 2, 3, 1, 5, 4]);
  });
});

describe("stored preferences", () => {
  it.each([
    ["[3,\"4\",4.5,7]", [3, 7]],
    ["not json", []],
    ["{\"3\":true}", []],
    ["null", []],
    [null, []],
  ])("pins stored as %j read as %j", (stored, pins) => {
    if (stored !== null) localStorage.setItem("tolvane:pinned-projects", stored);
    expect(read_pinned_projects()).toEqual(pins);
  });

  it.each([
    ["name", "name"],
    ["recent", "recent"],
    ["Name", "recent"],
    [null, "recent"],
  ])("sort stored as %j reads as %s", (stored, sort) => {
    if (stored !== null) localStorage.setItem("tolvane:library-sort", stored);
    expect(read_library_sort()).toBe(sort);
  });

  it("toggling removes a pin when present and appends it otherwise", () => {
    expect(toggle_pin([3, 7], 3)).toEqual([7]);
    expect(toggle_pin([3, 7], 5)).toEqual([3, 7, 5]);
  });
});

import type { ProjectRecord } from "../../data/records";
import type { OpenTaskRow } from "../../data/stats";
import { format_local_date } from "../../kit/format";

// The project library's views, word filter, remembered sort and pins.

export interface TaskCounts {
  open: number;
  inProgress: number;
  blocked: number;
  overdue: number;
}

export const NO_TASKS: TaskCounts = Object.freeze({ open: 0, inProgress: 0, blocked: 0, overdue: 0 });

export type LibraryView = "all" | "pinned" | "active" | "attention" | "dormant";

export const LIBRARY_VIEWS: readonly { id: LibraryView; label: string }[] = [
  { id: "all", label: "All projects" },
  { id: "pinned", label: "Pinned" },
  { id: "active", label: "Active" },
  { id: "attention", label: "Needs attention" },
  { id: "dormant", label: "Dormant" },
];

export type LibrarySort = "recent" | "name";

export const LIBRARY_SORTS: readonly { id: LibrarySort; label: string }[] = [
  { id: "recent", label: "Recently opened" },
  { id: "name", label: "Name A–Z" },
];

export const LIBRARY_SORT_KEY = "tolvane:library-sort";
export const PINNED_PROJECTS_KEY = "tolvane:pinned-projects";

/** The stored sort: "name" selects the name sort; anything else, or no storage, the recent one. */
export function read_library_sort(): LibrarySort {
  try {
    return localStorage.getItem(LIBRARY_SORT_KEY) === "name" ? "name" : "recent";
  } catch {
    return "recent";
  }
}

export function store_library_sort(sort: LibrarySort): void {
  try {
    localStorage.setItem(LIBRARY_SORT_KEY, sort);
  } catch {
    // The sort is only a preference; without storage it lasts for this visit.
  }
}

/** The pinned project ids in pin order; only whole numbers of a stored JSON list count. */
export function read_pinned_projects(): number[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(localStorage.getItem(PINNED_PROJECTS_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((value): value is number => typeof value === "number" && Number.isInteger(value));
}

export function store_pinned_projects(pins: readonly number[]): void {
  try {
    localStorage.setItem(PINNED_PROJECTS_KEY, JSON.stringify(pins));
  } catch {
    // Pins are only a preference; without storage they last for this visit.
  }
}

/** Pins after toggling one: removed when present, else appended. */
export function toggle_pin(pins: readonly number[], id: number): number[] {
  return pins.includes(id) ? pins.filter((pin) => pin !== id) : [...pins, id];
}

/** Open, in-progress, blocked and overdue tasks per project (projects without open tasks
 * get no entry). Overdue: a due date before today's local date. */
export function summarize_open_tasks(
  tasks: readonly Pick<OpenTaskRow, "project_id" | "status" | "due_date">[],
  today: string = format_local_date(),
): Map<number, TaskCounts> {
  const counts = new Map<number, TaskCounts>();
  for (const task of tasks) {
    if (task.status === "done" || task.status === "abandoned") continue;
    let entry = counts.get(task.project_id);
    if (!entry) {
      entry = { open: 0, inProgress: 0, blocked: 0, overdue: 0 };
      counts.set(task.project_id, entry);
    }
    entry.open += 1;
    if (task.status === "in_progress") entry.inProgress += 1;
    if (task.status === "blocked") entry.blocked += 1;
    if (task.due_date && task.due_date < today) entry.overdue += 1;
  }
  return counts;
}

/** The projects of one view. */
export function filter_library_view<P extends Pick<ProjectRecord, "id" | "phase">>(
  projects: readonly P[],
  view: LibraryView,
  counts: ReadonlyMap<number, TaskCounts> | null,
  pins: readonly number[],
): P[] {
  switch (view) {
    case "all":
      return [...projects];
    case "pinned":
      return projects.filter((project) => pins.includes(project.id));
    case "active":
      return projects.filter((project) => project.phase !== "dormant");
    case "dormant":
      return projects.filter((project) => project.phase === "dormant");
    case "attention":
      return projects.filter((project) => {
        const entry = counts?.get(project.id);
        return entry !== undefined && (entry.blocked > 0 || entry.overdue > 0);
      });
  }
}

type FilterableProject = Pick<ProjectRecord, "name" | "one_liner" | "current_focus" | "path" | "repo_url" | "live_url">;

/** True when every word of the query occurs in the project's name, one-liner, focus,
 * folder or links, in any letter case; a blank query matches every project. */
export function project_matches_filter(project: FilterableProject, query: string): boolean {
  const words = query.trim().toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const text = [project.name, project.one_liner, project.current_focus, project.path, project.repo_url, project.live_url]
    .filter((value): value is string => typeof value === "string" && value !== "")
    .join(" ")
    .toLowerCase();
  return words.every((word) => text.includes(word));
}

const NAME_ORDER = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

/** Pinned projects first, then the rest; by name (case and accents ignored, numbers by
 * value) or in the given order. Stable; the input stays as it was. */
export function sort_library<P extends Pick<ProjectRecord, "id" | "name">>(
  projects: readonly P[],
  sort: LibrarySort,
  pins: readonly number[],
): P[] {
  const pinned = new Set(pins);
  return [...projects].sort(
    (a, b) =>
      Number(pinned.has(b.id)) - Number(pinned.has(a.id)) || (sort === "name" ? NAME_ORDER.compare(a.name, b.name) : 0),
  );
}

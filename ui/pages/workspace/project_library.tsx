import { useCallback, useMemo, useRef, useState } from "react";
import { Search, X } from "lucide-react";
import type { ProjectRecord } from "../../data/records";
import type { OpenTaskRow } from "../../data/stats";
import { Button } from "../../kit/button";
import { join_class_names } from "../../kit/class_names";
import { count_of } from "../../kit/words";
import { move_focus } from "../../kit/focus";
import { rank_next_actions } from "../../review/next_actions";
import { ProjectCard } from "./project_card";
import {
  filter_library_view,
  LIBRARY_SORTS,
  LIBRARY_VIEWS,
  NO_TASKS,
  project_matches_filter,
  read_library_sort,
  read_pinned_projects,
  sort_library,
  store_library_sort,
  store_pinned_projects,
  summarize_open_tasks,
  toggle_pin,
  type LibrarySort,
  type LibraryView,
} from "./library";

export interface ProjectLibraryProps {
  projects: ProjectRecord[];
  tasks: OpenTaskRow[];
  tasksAvailable: boolean;
  deferredTaskIds: number[];
  onChange: () => void;
}

/** Every project as a card, with views, a word filter, a remembered sort and pins. */
export function ProjectLibrary({ projects, tasks, tasksAvailable, deferredTaskIds, onChange }: ProjectLibraryProps) {
  const [view, set_view] = useState<LibraryView>("all");
  const [query, set_query] = useState("");
  const [sort, set_sort] = useState<LibrarySort>(read_library_sort);
  const [pins, set_pins] = useState<number[]>(read_pinned_projects);

  const counts = useMemo(() => summarize_open_tasks(tasks), [tasks]);
  const next_tasks = useMemo(() => {
    const by_project = new Map<number, OpenTaskRow[]>();
    for (const task of tasks) {
      const list = by_project.get(task.project_id);
      if (list) list.push(task);
      else by_project.set(task.project_id, [task]);
    }
    const next = new Map<number, OpenTaskRow>();
    for (const [project_id, list] of by_project) {
      const first = rank_next_actions(list, deferredTaskIds)[0];
      if (first) next.set(project_id, first);
    }
    return next;
  }, [tasks, deferredTaskIds]);

  const on_toggle_pin = useCallback((id: number) => {
    set_pins((old) => {
      const next = toggle_pin(old, id);
      store_pinned_projects(next);
      return next;
    });
  }, []);

  const change_sort = (next: LibrarySort) => {
    set_sort(next);
    store_library_sort(next);
  };

  const view_counts = LIBRARY_VIEWS.map(({ id }) => filter_library_view(projects, id, tasksAvailable ? counts : null, pins).length);
  const shown = sort_library(
    filter_library_view(projects, view, tasksAvailable ? counts : null, pins).filter((project) => project_matches_filter(project, query)),
    sort,
    pins,
  );
  const any_pinned = projects.some((project) => pins.includes(project.id));

  const section_ref = useRef<HTMLElement>(null);
  const show_all = () => {
    // The button goes with the empty state: the first card's name takes the focus.
    move_focus(() => section_ref.current?.querySelector<HTMLElement>('article a[href^="/projects/"]'));
    set_view("all");
    set_query("");
  };

  return (
    <section ref={section_ref} aria-label="Your projects" className="space-y-4">
      <div className="flex flex-wrap items-end justify-between gap-3">
        <div className="min-w-0">
          <h2 className="text-sm font-semibold">Your projects</h2>
          <p className="text-xs text-muted-foreground">Choose a project. See what changed. Pick your next action.</p>
        </div>
        <label className="flex items-center gap-2 text-xs text-muted-foreground">
          Sort by
          <select
            value={sort}
            onChange={(event) => change_sort(event.target.value as LibrarySort)}
            className="h-8 rounded-md border border-input bg-background px-2 text-xs text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            {LIBRARY_SORTS.map(({ id, label }) => (
              <option key={id} value={id}>
                {label}
              </option>
            ))}
          </select>
        </label>
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <div role="group" aria-label="Filter projects" className="flex flex-wrap gap-1">
          {LIBRARY_VIEWS.map(({ id, label }, index) => {
            const pressed = view === id;
            const disabled = id === "attention" && !tasksAvailable;
            return (
              <button
                key={id}
                type="button"
                aria-pressed={pressed}
                disabled={disabled}
                title={id === "attention" ? "Projects with blocked or overdue tasks" : undefined}
                onClick={() => set_view(id)}
                className={join_class_names(
                  "inline-flex h-7 cursor-pointer items-center gap-1 rounded-full border px-3 text-xs transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50",
                  pressed
                    ? "border-foreground bg-foreground text-background"
                    : "border-border text-muted-foreground hover:bg-accent hover:text-accent-foreground",
                )}
              >
                {label} <span className="tabular-nums opacity-70">{view_counts[index]}</span>
              </button>
            );
          })}
        </div>
        <div className="relative ml-auto min-w-48 max-w-sm flex-1 basis-48">
          <Search className="pointer-events-none absolute left-2.5 top-1/2 h-3.5 w-3.5 -translate-y-1/2 text-muted-foreground" aria-hidden="true" />
          <input
            type="search"
            aria-label="Filter project library"
            placeholder="Filter by name, focus, or folder…"
            value={query}
            onChange={(event) => set_query(event.target.value)}
            className={join_class_names(
              "h-8 w-full rounded-md border border-input bg-transparent pl-8 text-xs placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring [&::-webkit-search-cancel-button]:hidden",
              // Room for the clear button only while it shows, so the placeholder fits narrow widths.
              query !== "" ? "pr-8" : "pr-2",
            )}
          />
          {query !== "" ? (
            <button
              type="button"
              aria-label="Clear project filter"
              onClick={() => set_query("")}
              className="absolute right-1.5 top-1/2 inline-flex h-5 w-5 -translate-y-1/2 cursor-pointer items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-accent-foreground"
            >
              <X className="h-3.5 w-3.5" aria-hidden="true" />
            </button>
          ) : null}
        </div>
      </div>

      <p aria-live="polite" className="text-xs text-muted-foreground">
        {shown.length} of {count_of(projects.length, "project")}
        {any_pinned ? " · Pinned projects appear first" : ""}
      </p>

      {shown.length > 0 ? (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
          {shown.map((project) => (
            <ProjectCard
              key={project.id}
              project={project}
              onChange={onChange}
              pinned={pins.includes(project.id)}
              onTogglePin={on_toggle_pin}
              taskSummary={tasksAvailable ? (counts.get(project.id) ?? NO_TASKS) : undefined}
              nextTask={tasksAvailable ? next_tasks.get(project.id) : undefined}
            />
          ))}
        </div>
      ) : (
        <div className="rounded-lg border border-dashed border-border p-8 text-center">
          {view === "pinned" && query.trim() === "" ? (
            <>
              <p className="text-sm font-medium">Keep your go-to projects close</p>
              <p className="mt-1 text-xs text-muted-foreground">Pin a project using the pin button on its card.</p>
            </>
          ) : (
            <>
              <p className="text-sm font-medium">No projects match this view</p>
              <p className="mt-1 text-xs text-muted-foreground">Try another filter or a shorter search.</p>
            </>
          )}
          <Button variant="outline" size="sm" className="mt-4" onClick={show_all}>
            Show all projects
          </Button>
        </div>
      )}
    </section>
  );
}

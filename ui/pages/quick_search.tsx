import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { ListChecks, Search, X } from "lucide-react";
import type { ProjectRecord } from "../data/records";
import type { OpenTaskRow } from "../data/stats";
import { join_class_names } from "../kit/class_names";
import { project_matches_filter } from "./workspace/library";

export type QuickResult =
  | { kind: "project"; project: ProjectRecord; score: number }
  | { kind: "task"; task: OpenTaskRow; score: number };

export const RECENT_PROJECT_ROWS = 8;
export const RESULT_ROWS = 12;
const FOUND_ELSEWHERE = 200;
const DESCRIPTION_WEIGHT = 0.6;

/** How well a lower-case text matches a lower-case query: 1000 equal, 800 prefix, 300 to
 * 500 contained (earlier is better), 0 not at all. */
export function match_score(text: string, query: string): number {
  if (text === query) return 1000;
  if (text.startsWith(query)) return 800;
  const index = text.indexOf(query);
  if (index >= 0) return 500 - Math.min(index, 200);
  return 0;
}

export function result_key(result: QuickResult): string {
  return result.kind === "project" ? `p-${result.project.id}` : `t-${result.task.id}`;
}

/** The rows for a query: recent projects for a blank one, else the best 12 matches. */
export function quick_results(projects: readonly ProjectRecord[], tasks: readonly OpenTaskRow[], query: string): QuickResult[] {
  const q = query.trim().toLowerCase();
  if (q === "") return projects.slice(0, RECENT_PROJECT_ROWS).map((project) => ({ kind: "project", project, score: 0 }));
  const found: QuickResult[] = [];
  for (const project of projects) {
    let score = match_score(project.name.toLowerCase(), q);
    if (score === 0) score = project_matches_filter(project, q) ? FOUND_ELSEWHERE : 0;
    if (score > 0) found.push({ kind: "project", project, score });
  }
  for (const task of tasks) {
    const by_title = match_score(task.title.toLowerCase(), q);
    const by_description = task.description ? DESCRIPTION_WEIGHT * match_score(task.description.toLowerCase(), q) : 0;
    const score = Math.max(by_title, by_description);
    if (score > 0) found.push({ kind: "task", task, score });
  }
  return found.sort((a, b) => b.score - a.score).slice(0, RESULT_ROWS);
}

export interface QuickSearchProps {
  projects: ProjectRecord[];
  tasks: OpenTaskRow[];
  onSelect: () => void;
}

/** The search field and its result list. */
export function QuickSearch({ projects, tasks, onSelect }: QuickSearchProps) {
  const navigate = useNavigate();
  const [query, set_query] = useState("");
  const [expanded, set_expanded] = useState(true);
  const results = useMemo(() => quick_results(projects, tasks, query), [projects, tasks, query]);
  // The highlight belongs to one result list; a new list starts on its first row.
  const [highlight, set_highlight] = useState<{ results: QuickResult[]; index: number }>({ results, index: 0 });
  const index = highlight.results === results ? highlight.index : 0;
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);

  useEffect(() => {
    const on_press = (event: MouseEvent) => {
      if (box.current && event.target instanceof Node && !box.current.contains(event.target)) set_expanded(false);
    };
    document.addEventListener("mousedown", on_press);
    return () => document.removeEventListener("mousedown", on_press);
  }, []);

  useEffect(() => {
    const row = list.current?.querySelector<HTMLElement>(`#quick-result-${index}`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [index, results]);

  const move = (to: number) => set_highlight({ results, index: to });

  const choose = (result: QuickResult) => {
    if (result.kind === "project") void navigate(`/projects/${result.project.id}`);
    else void navigate(`/projects/${result.task.project_id}?task=${result.task.id}`);
    set_query("");
    set_expanded(false);
    field.current?.blur();
    onSelect();
  };

  const on_key_down = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      set_query("");
      set_expanded(false);
      field.current?.blur();
      return;
    }
    if (results.length === 0) return;
    if (event.key === "ArrowDown") {
      event.preventDefault();
      move((index + 1) % results.length);
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      move((index - 1 + results.length) % results.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      choose(results[Math.min(index, results.length - 1)]);
    }
  };

  const showing = expanded && results.length > 0;
  const blank = query.trim() === "";
  return (
    <div ref={box} className="relative w-full max-w-md">
      <div className="relative">
        <Search className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-muted-foreground" aria-hidden="true" />
        <input
          ref={field}
          autoFocus
          role="combobox"
          aria-label="Search projects and tasks"
          aria-expanded={showing}
          aria-controls="quick-search-results"
          aria-autocomplete="list"
          aria-activedescendant={showing ? `quick-result-${index}` : undefined}
          placeholder="Search projects, folders, and tasks…"
          value={query}
          autoComplete="off"
          spellCheck={false}
          onChange={(event) => {
            set_query(event.target.value);
            set_expanded(true);
          }}
          onFocus={() => set_expanded(true)}
          onKeyDown={on_key_down}
          className="h-10 w-full rounded-md border border-input bg-transparent pl-9 pr-9 text-sm shadow-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
        {query !== "" ? (
          <button
            type="button"
            aria-label="Clear search"
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => {
              set_query("");
              set_expanded(false);
              field.current?.focus();
            }}
            className="absolute right-2 top-1/2 inline-flex h-6 w-6 -translate-y-1/2 cursor-pointer items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-accent-foreground"
          >
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        ) : null}
      </div>
      {showing ? (
        <div className="mt-2 rounded-md border border-border bg-card p-1 shadow-sm">
          {blank ? <p className="px-2 pb-1 pt-1.5 text-[10px] font-medium uppercase tracking-wide text-muted-foreground">Recent projects</p> : null}
          <ul ref={list} id="quick-search-results" role="listbox" aria-label="Search results" className="max-h-72 overflow-y-auto">
            {results.map((result, row) => (
              <li key={result_key(result)} id={`quick-result-${row}`} role="option" aria-selected={row === index}>
                <button
                  type="button"
                  tabIndex={-1}
                  onMouseDown={(event) => event.preventDefault()}
                  onMouseEnter={() => move(row)}
                  onClick={() => choose(result)}
                  className={join_class_names(
                    "flex w-full cursor-pointer items-center gap-2 rounded px-2 py-1.5 text-left text-sm",
                    row === index ? "bg-accent text-accent-foreground" : "hover:bg-accent/60",
                  )}
                >
                  {result.kind === "project" ? (
                    <>
                      <span className="shrink-0 text-[11px] uppercase text-muted-foreground">Project</span>
                      <span dir="auto" className="min-w-0 flex-1 truncate text-left font-medium">
                        {result.project.name}
                      </span>
                      <span className="shrink-0 text-[11px] text-muted-foreground">{result.project.phase}</span>
                    </>
                  ) : (
                    <>
                      <ListChecks className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
                      <span className="min-w-0 flex-1">
                        <span dir="auto" className="block truncate text-left">
                          {result.task.title}
                        </span>
                        <span className="block truncate text-[11px] text-muted-foreground">in {result.task.project_name}</span>
                      </span>
                    </>
                  )}
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : expanded && !blank ? (
        <p className="mt-2 px-1 text-sm text-muted-foreground">No matches.</p>
      ) : null}
    </div>
  );
}

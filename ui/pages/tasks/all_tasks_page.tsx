import { useCallback, useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { useWindowVirtualizer } from "@tanstack/react-virtual";
import { Loader2 } from "lucide-react";
import { BackButton } from "../../kit/back_button";
import { list_open_tasks, type OpenTaskRow } from "../../data/stats";
import { PhaseBadge } from "../../kit/phase_badge";
import { error_text } from "../../kit/format";
import { join_class_names } from "../../kit/class_names";
import { PAGE_HEADING_CLASSES } from "../../kit/focus";
import { use_page_offset } from "../../kit/use_page_offset";
import { count_of } from "../../kit/words";
import { phase_variant } from "../project/stats/phase_picker";
import { OpenTaskListItem } from "./open_task_list_item";
import {
  group_by_project,
  remember_per_sort,
  sort_keys,
  sort_open_tasks,
  TASK_SORTS,
  type ProjectGroup,
  type TaskSort,
} from "./open_task_order";

const SORT_LABELS: Record<TaskSort, string> = { priority: "Priority", due: "Due", project: "Project", estimate: "Estimate" };

export function TaskSortPicker({ value, onChange }: { value: TaskSort; onChange: (sort: TaskSort) => void }) {
  return (
    <div role="group" aria-label="Sort tasks by" className="inline-flex shrink-0 rounded-md border border-border p-0.5">
      {TASK_SORTS.map((sort) => (
        <button
          key={sort}
          type="button"
          aria-pressed={sort === value}
          onClick={() => onChange(sort)}
          className={join_class_names(
            "h-7 cursor-pointer rounded px-2.5 text-xs font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
            sort === value ? "bg-primary text-primary-foreground" : "text-muted-foreground hover:bg-accent hover:text-accent-foreground",
          )}
        >
          {SORT_LABELS[sort]}
        </button>
      ))}
    </div>
  );
}

// What the virtual list shows, one entry per line: a project group's header or a task.
type ListEntry =
  | { kind: "group"; key: string; group: ProjectGroup }
  | { kind: "task"; key: string; task: OpenTaskRow; flat: boolean; last_in_group: boolean };

function list_entries(rows: readonly OpenTaskRow[], sort: TaskSort): ListEntry[] {
  if (sort !== "project") return rows.map((task) => ({ kind: "task", key: `t${task.id}`, task, flat: false, last_in_group: false }));
  const entries: ListEntry[] = [];
  group_by_project(rows).forEach((group) => {
    entries.push({ kind: "group", key: `g${group.project_id}`, group });
    group.rows.forEach((task, i) =>
      entries.push({ kind: "task", key: `t${task.id}`, task, flat: true, last_in_group: i === group.rows.length - 1 }),
    );
  });
  return entries;
}

type Loaded = { state: "loading" } | { state: "error"; message: string } | { state: "ready"; rows: OpenTaskRow[] };

/** Every open task of every project in one list, in one of four orders. */
export function AllTasksPage() {
  const navigate = useNavigate();
  const [loaded, set_loaded] = useState<Loaded>({ state: "loading" });
  const [sort, set_sort] = useState<TaskSort>("priority");

  useEffect(() => {
    let live = true;
    list_open_tasks().then(
      (rows) => live && set_loaded({ state: "ready", rows }),
      (reason: unknown) => live && set_loaded({ state: "error", message: error_text(reason) }),
    );
    return () => {
      live = false;
    };
  }, []);

  const rows = loaded.state === "ready" ? loaded.rows : null;
  const keys = useMemo(() => (rows ? sort_keys(rows) : null), [rows]);
  // Each order is worked out once per loaded list: switching back to a sort costs nothing.
  const entries_for = useMemo(
    () => remember_per_sort((by): ListEntry[] => (keys ? list_entries(sort_open_tasks(keys, by), by) : [])),
    [keys],
  );
  const entries = useMemo(() => entries_for(sort), [entries_for, sort]);
  const go = useCallback((path: string) => void navigate(path), [navigate]);

  return (
    <div className="min-h-screen bg-background text-foreground">
      <header className="sticky top-0 z-10 border-b border-border bg-background">
        <div className="mx-auto flex max-w-6xl items-center justify-between gap-4 px-6 py-4">
          <div className="flex min-w-0 items-center gap-3">
            <BackButton />
            <div className="min-w-0">
              <h1 tabIndex={-1} className={join_class_names("text-base font-semibold", PAGE_HEADING_CLASSES)}>
                All Tasks
              </h1>
              {/* Cut beside the sort buttons and the timer in a narrow window; the tooltip holds it whole. */}
              <p className="truncate text-xs text-muted-foreground" title="Every open task across every project, in one list.">
                Every open task across every project, in one list.
              </p>
            </div>
          </div>
          <TaskSortPicker value={sort} onChange={set_sort} />
        </div>
      </header>
      <div className="mx-auto max-w-6xl p-6">
        {loaded.state === "loading" ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
            Loading…
          </p>
        ) : loaded.state === "error" ? (
          <div role="alert" className="rounded-lg border border-destructive/40 bg-destructive/5 p-4 text-sm text-destructive">
            {loaded.message}
          </div>
        ) : entries.length === 0 ? (
          <div className="rounded-lg border border-dashed border-border p-10 text-center">
            <h2 className="text-base font-semibold">Nothing open.</h2>
            <p className="mt-1 text-sm text-muted-foreground">Either you&apos;ve cleared the queue or you haven&apos;t added any tasks yet.</p>
          </div>
        ) : (
          <VirtualTaskList entries={entries} navigate={go} />
        )}
      </div>
    </div>
  );
}

function VirtualTaskList({ entries, navigate }: { entries: ListEntry[]; navigate: (path: string) => void }) {
  const [list, set_list] = useState<HTMLDivElement | null>(null);
  const offset = use_page_offset(list);

  const virtualizer = useWindowVirtualizer({
    count: entries.length,
    estimateSize: (index) => (entries[index].kind === "group" ? 44 : entries[index].task.description ? 62 : 46),
    getItemKey: (index) => entries[index].key,
    overscan: 8,
    scrollMargin: offset,
  });

  return (
    <div ref={set_list} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((item) => {
        const entry = entries[item.index];
        return (
          <div
            key={item.key}
            data-index={item.index}
            ref={virtualizer.measureElement}
            className="absolute left-0 top-0 w-full"
            style={{ transform: `translateY(${item.start - virtualizer.options.scrollMargin}px)` }}
          >
            {entry.kind === "group" ? (
              <GroupHeader group={entry.group} navigate={navigate} />
            ) : (
              <div className={entry.last_in_group ? "pb-5" : "pb-1.5"}>
                <OpenTaskListItem task={entry.task} navigate={navigate} flat={entry.flat} />
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}

function GroupHeader({ group, navigate }: { group: ProjectGroup; navigate: (path: string) => void }) {
  const count = group.rows.length;
  return (
    <div className="flex items-center gap-2 pb-2">
      <span aria-hidden="true" className="h-3 w-3 shrink-0 rounded-full" style={{ backgroundColor: group.color }} />
      <button
        type="button"
        onClick={() => navigate(`/projects/${group.project_id}`)}
        dir="auto"
        className="min-w-0 cursor-pointer truncate rounded-sm text-sm font-semibold hover:underline focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        {group.name}
      </button>
      <PhaseBadge variant={phase_variant(group.phase)}>{group.phase}</PhaseBadge>
      <span className="shrink-0 text-xs text-muted-foreground">
        · {count_of(count, "task")}
      </span>
    </div>
  );
}

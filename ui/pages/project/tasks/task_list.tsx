import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { DndContext, DragOverlay, closestCenter, type DragEndEvent, type DragOverEvent, type DragStartEvent } from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { defaultRangeExtractor, useWindowVirtualizer, type Range } from "@tanstack/react-virtual";
import { Plus } from "lucide-react";
import type { TaskRecord, TimeLogRecord } from "../../../data/records";
import { use_app_event } from "../../../kit/app_events";
import { shortcut_hint } from "../../../bridge/platform";
import { Button } from "../../../kit/button";
import { Input } from "../../../kit/input";
import { join_class_names } from "../../../kit/class_names";
import { use_page_offset } from "../../../kit/use_page_offset";
import { STATUS_LABELS, TASK_PRIORITIES, TASK_STATUSES, type TaskPriority, type TaskStatus } from "../../../kit/vocabulary";
import { CarriedTaskCard, TaskCard, type TaskCallbacks } from "./task_card";
import { build_task_tree, is_task_visible, reorder_top_level } from "./task_order";
import type { TaskPatch } from "../../../data/tasks";
import { DerivedFromTasks, with_replacements, type TaskDerivation } from "../task_edits";
import { AddBoxErrors, use_add_box } from "./add_box";
import { SORT_INSTRUCTIONS, CARRIED_MODIFIERS, SORT_MEASURING, sort_announcements, use_sort_sensors } from "./sorting";
import { focus_after_leaving } from "../../../kit/focus";

/** A task to reveal and focus; a new token makes a repeated request for the same task new. */
export interface FocusRequest {
  id: number;
  token: number;
  /** Leave the filters and the cards' expansion as they are where they show the task. */
  keepView?: boolean;
}

export interface TaskListProps extends TaskCallbacks {
  tasks: readonly TaskRecord[];
  focusRequest: FocusRequest | null;
  runningTaskId: number | null;
  timeLogsByTask: ReadonlyMap<number, readonly TimeLogRecord[]>;
  aiEnabled: boolean;
  onReorder: (ids: number[]) => void;
  /** False while the list's tab is hidden: no card is rendered then. */
  active?: boolean;
}

// A folded card's height and the space between cards; the virtual list measures each
// card once it is shown.
const CARD_ESTIMATE_PX = 54;
const EXPANDED_ESTIMATE_PX = 300;
const CARD_GAP_PX = 8;

const ALL_STATUSES: ReadonlySet<TaskStatus> = new Set(TASK_STATUSES);
const ALL_PRIORITIES: ReadonlySet<TaskPriority> = new Set(TASK_PRIORITIES);
const NO_ENTRIES: readonly TimeLogRecord[] = [];

/** The tree, the cards shown under the filters and their ids. A rename, a new description or
 * date keeps the order and what is shown, so it keeps the ids (and the virtual list's and
 * the drag context's inputs with them) and puts only the edited tasks in place. */
interface ListShape {
  top_level_ids: number[];
  children_by_parent: Map<number, TaskRecord[]>;
  visible: TaskRecord[];
  visible_ids: number[];
}

export const TASK_LIST_SHAPE: TaskDerivation<ListShape, [boolean, ReadonlySet<TaskStatus>, ReadonlySet<TaskPriority>]> = {
  fields: ["id", "parent_task_id", "display_order", "status", "priority"],
  derive: (tasks, hide_done, statuses, priorities) => {
    const { top_level, children_by_parent } = build_task_tree(tasks);
    const visible = top_level.filter((task) => is_task_visible(task, { hide_done, statuses, priorities }));
    return {
      top_level_ids: top_level.map((task) => task.id),
      children_by_parent,
      visible,
      visible_ids: visible.map((task) => task.id),
    };
  },
  follow: (shape, replaced) => {
    let children_by_parent = shape.children_by_parent;
    for (const task of replaced.values()) {
      const siblings = task.parent_task_id === null ? undefined : children_by_parent.get(task.parent_task_id);
      if (!siblings || task.parent_task_id === null) continue;
      if (children_by_parent === shape.children_by_parent) children_by_parent = new Map(children_by_parent);
      children_by_parent.set(task.parent_task_id, with_replacements(siblings, replaced));
    }
    return {
      ...shape,
      children_by_parent,
      visible: with_replacements(shape.visible, replaced),
    };
  },
};

function toggled<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

export function FilterChip({ active, onClick, children }: { active: boolean; onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={join_class_names(
        "h-6 cursor-pointer rounded-full border px-2.5 text-[11px] font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
        active
          ? "border-foreground/15 bg-foreground/10 text-foreground hover:bg-foreground/15"
          : "border-dashed border-border bg-transparent text-muted-foreground hover:bg-accent hover:text-accent-foreground",
      )}
    >
      {children}
    </button>
  );
}

export function TaskListEmptyState({ hasTasks, onReset }: { hasTasks: boolean; onReset: () => void }) {
  return (
    <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed border-border px-6 py-10 text-center text-sm text-muted-foreground">
      {hasTasks ? (
        <>
          <p>No tasks match these filters.</p>
          <Button variant="ghost" size="sm" onClick={onReset}>
            Reset filters
          </Button>
        </>
      ) : (
        <p>No tasks yet. Add one above to get started.</p>
      )}
    </div>
  );
}

/** The project's task tree as sortable cards, with an add box and filters. Every change
 * goes to the page's callbacks; the list writes nothing itself. */
export function TaskList({
  tasks,
  focusRequest,
  runningTaskId,
  timeLogsByTask,
  aiEnabled,
  onReorder,
  active = true,
  ...task_callbacks
}: TaskListProps) {
  const [hide_done, set_hide_done] = useState(true);
  const [statuses, set_statuses] = useState<ReadonlySet<TaskStatus>>(ALL_STATUSES);
  const [priorities, set_priorities] = useState<ReadonlySet<TaskPriority>>(ALL_PRIORITIES);
  const add_box = useRef<HTMLInputElement>(null);
  const [expanded, set_expanded] = useState<ReadonlySet<number>>(() => new Set());
  const [pending_focus, set_pending_focus] = useState<number | null>(null);
  const [handled_request, set_handled_request] = useState<FocusRequest | null>(null);
  const [list, set_list] = useState<HTMLUListElement | null>(null);
  const add_box_id = useId();
  const new_task_hint = shortcut_hint("T");

  const [list_shape] = useState(() => new DerivedFromTasks(TASK_LIST_SHAPE));
  const { top_level_ids, children_by_parent, visible, visible_ids } = useMemo(
    () => list_shape.get(tasks, hide_done, statuses, priorities),
    [list_shape, tasks, hide_done, statuses, priorities],
  );

  // A new focus request reveals its task once the task is in the list: done tasks shown,
  // filters reset, its card (or its parent's) expanded.
  // A request that keeps the view (a task brought back where it was) changes the filters
  // only when they hide its card, and opens only the card a sub-task is in.
  if (focusRequest && focusRequest !== handled_request) {
    const target = tasks.find((task) => task.id === focusRequest.id);
    if (target) {
      set_handled_request(focusRequest);
      const card = target.parent_task_id ?? target.id;
      const card_task = tasks.find((task) => task.id === card) ?? target;
      if (!focusRequest.keepView || !is_task_visible(card_task, { hide_done, statuses, priorities })) {
        set_hide_done(false);
        set_statuses(ALL_STATUSES);
        set_priorities(ALL_PRIORITIES);
      }
      const open = !focusRequest.keepView || card !== target.id;
      if (open && !expanded.has(card)) set_expanded(new Set(expanded).add(card));
      set_pending_focus(target.id);
    }
  }

  // Only the cards near the viewport are in the document; the rest are space. While a card
  // is carried, it stays in the document wherever the list scrolls (the drag follows its
  // element), and so do the cards beside the place it is over (the next move's targets).
  const [carried, set_carried] = useState<{ id: number; over: number | null } | null>(null);
  const offset = use_page_offset(list);
  const card_key = useCallback((index: number) => visible_ids[index], [visible_ids]);
  const range_extractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      if (carried === null) return indexes;
      const over = carried.over === null ? -1 : visible_ids.indexOf(carried.over);
      const kept = new Set(indexes);
      for (const index of [visible_ids.indexOf(carried.id), over - 1, over, over + 1]) {
        if (index >= 0 && index < range.count) kept.add(index);
      }
      return kept.size === indexes.length ? indexes : [...kept].sort((a, b) => a - b);
    },
    [carried, visible_ids],
  );
  const virtualizer = useWindowVirtualizer({
    count: visible_ids.length,
    estimateSize: (index) => (expanded.has(visible_ids[index]) ? EXPANDED_ESTIMATE_PX : CARD_ESTIMATE_PX),
    getItemKey: card_key,
    overscan: 6,
    gap: CARD_GAP_PX,
    scrollMargin: offset,
    enabled: active,
    rangeExtractor: range_extractor,
  });

  // The requested task's card is scrolled into the rendered range first; once the task is
  // in the document it takes the focus.
  const scrolled_for = useRef<number | null>(null);
  const rendered = virtualizer.getVirtualItems();
  useEffect(() => {
    if (pending_focus === null || !active) return;
    const element = list?.querySelector<HTMLElement>(`[data-task-id="${pending_focus}"]`);
    if (element) {
      element.focus({ preventScroll: true });
      element.scrollIntoView({ behavior: "smooth", block: "center" });
      scrolled_for.current = null;
      // The request is done once the element has the focus.
      // eslint-disable-next-line react-hooks/set-state-in-effect
      set_pending_focus(null);
      return;
    }
    if (scrolled_for.current === pending_focus) return;
    const target = tasks.find((task) => task.id === pending_focus);
    const card = target ? (target.parent_task_id ?? target.id) : null;
    const index = visible.findIndex((task) => task.id === card);
    if (index < 0) return;
    scrolled_for.current = pending_focus;
    virtualizer.scrollToIndex(index, { align: "center" });
  }, [pending_focus, active, list, tasks, visible, virtualizer, rendered]);

  use_app_event(
    "new-task",
    useCallback(() => {
      requestAnimationFrame(() => {
        const input = document.getElementById(add_box_id);
        if (input instanceof HTMLInputElement) {
          input.focus();
          input.select();
        }
      });
    }, [add_box_id]),
  );

  const { onAddTask: add_task } = task_callbacks;
  const box = use_add_box(useCallback((title: string) => add_task(title, null), [add_task]));

  const on_add_key_down = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && box.can_submit) {
      event.preventDefault();
      box.submit();
    }
  };

  // After a delete the focus goes to the row that took the deleted one's place (the one
  // before it when it was the last), or to the add box its list belongs to when none is left.
  const [focus_after_delete, set_focus_after_delete] = useState<FocusAfterDelete | null>(null);
  const shown = useRef({ visible_ids, children_by_parent, tasks });
  useLayoutEffect(() => {
    shown.current = { visible_ids, children_by_parent, tasks };
  }, [visible_ids, children_by_parent, tasks]);
  const { onDeleteTask: delete_task } = task_callbacks;
  const on_delete_task = useCallback(
    (id: number) => {
      set_focus_after_delete(next_focus_after_delete(shown.current, id));
      delete_task(id);
    },
    [delete_task],
  );
  // A card that an edit hides (marked done while done tasks are hidden, or given a status
  // or priority the filters leave out) hands the focus on as a deleted one does.
  const { onUpdateTask: update_task } = task_callbacks;
  const filters = useRef({ hide_done, statuses, priorities });
  useLayoutEffect(() => {
    filters.current = { hide_done, statuses, priorities };
  }, [hide_done, statuses, priorities]);
  const on_update_task = useCallback(
    (id: number, fields: TaskPatch) => {
      const task = shown.current.tasks.find((candidate) => candidate.id === id);
      if (task && task.parent_task_id === null && is_task_visible(task, filters.current)) {
        const edited = { ...task, ...fields } as TaskRecord;
        if (!is_task_visible(edited, filters.current)) {
          const next = next_focus_after_delete(shown.current, id);
          focus_after_leaving(
            () => (next.kind === "task" ? list?.querySelector<HTMLElement>(`[data-task-id="${next.id}"]`) : null),
            () => add_box.current,
          );
        }
      }
      update_task(id, fields);
    },
    [update_task, list],
  );

  useEffect(() => {
    if (focus_after_delete === null || !active) return;
    const target =
      focus_after_delete.kind === "task"
        ? list?.querySelector<HTMLElement>(`[data-task-id="${focus_after_delete.id}"]`)
        : focus_after_delete.kind === "subtask-box"
          ? list?.querySelector<HTMLElement>(`[data-task-id="${focus_after_delete.parent_id}"] [data-subtask-box]`)
          : add_box.current;
    // The list renders again without the deleted row before the target is looked for.
    if (!target && focus_after_delete.kind !== "add-box" && tasks.some((task) => task.id === focus_after_delete.deleted)) return;
    (target ?? add_box.current)?.focus({ preventScroll: false });
    set_focus_after_delete(null);
  }, [focus_after_delete, active, list, tasks, rendered]);

  const on_toggle = useCallback((id: number) => {
    set_expanded((current) => toggled(current, id));
  }, []);

  const reset_filters = () => {
    set_hide_done(false);
    set_statuses(ALL_STATUSES);
    set_priorities(ALL_PRIORITIES);
  };

  const sensors = use_sort_sensors();
  const accessibility = useMemo(
    () => ({
      announcements: sort_announcements(visible_ids, (id) => visible.find((task) => task.id === id)?.title || "Untitled task"),
      screenReaderInstructions: SORT_INSTRUCTIONS,
    }),
    [visible_ids, visible],
  );
  const on_drag_start = useCallback(({ active }: DragStartEvent) => set_carried({ id: Number(active.id), over: Number(active.id) }), []);
  const on_drag_over = useCallback(
    ({ active, over }: DragOverEvent) => set_carried({ id: Number(active.id), over: over ? Number(over.id) : null }),
    [],
  );
  const on_drag_cancel = useCallback(() => set_carried(null), []);
  const on_drag_end = useCallback(
    ({ active, over }: DragEndEvent) => {
      set_carried(null);
      if (!over) return;
      const ids = reorder_top_level(top_level_ids, visible_ids, Number(active.id), Number(over.id));
      if (ids) onReorder(ids);
    },
    [top_level_ids, visible_ids, onReorder],
  );
  const carried_task = carried === null ? undefined : visible.find((task) => task.id === carried.id);

  // One object per set of handlers, so memoised cards re-render only when their own task changes.
  const { onAddTask, onStartTimer, onStopTimer, onLogTime, onBreakdownTask, onEstimateTask, onCopyPromptTask } =
    task_callbacks;
  const callbacks = useMemo<TaskCallbacks>(
    () => ({
      onAddTask,
      onUpdateTask: on_update_task,
      onDeleteTask: on_delete_task,
      onStartTimer,
      onStopTimer,
      onLogTime,
      onBreakdownTask,
      onEstimateTask,
      onCopyPromptTask,
      onReorderSubtasks: onReorder,
    }),
    [onAddTask, on_update_task, on_delete_task, onStartTimer, onStopTimer, onLogTime, onBreakdownTask, onEstimateTask, onCopyPromptTask, onReorder],
  );

  return (
    <div className="space-y-3">
      <div className="flex gap-2">
        <Input
          ref={add_box}
          id={add_box_id}
          value={box.text}
          placeholder={new_task_hint ? `Add a task and press Enter (${new_task_hint})` : "Add a task and press Enter"}
          onChange={(event) => box.set_text(event.target.value)}
          onKeyDown={on_add_key_down}
        />
        <Button
          onClick={() => {
            box.submit();
            // The emptied box turns this button off: the focus goes back to the box.
            add_box.current?.focus();
          }}
          disabled={!box.can_submit}
          className="shrink-0"
        >
          <Plus className="h-4 w-4" aria-hidden="true" />
          {box.adding ? "Adding…" : "Add task"}
        </Button>
      </div>
      <AddBoxErrors box={box} className="text-sm" />

      <div className="flex flex-wrap items-center gap-x-4 gap-y-2 text-xs text-muted-foreground">
        <FilterChip active={hide_done} onClick={() => set_hide_done((value) => !value)}>
          {hide_done ? "Hiding done" : "Showing done"}
        </FilterChip>
        <div className="flex flex-wrap items-center gap-1.5">
          <span>Status:</span>
          {TASK_STATUSES.map((status) => (
            <FilterChip key={status} active={statuses.has(status)} onClick={() => set_statuses((current) => toggled(current, status))}>
              {STATUS_LABELS[status]}
            </FilterChip>
          ))}
        </div>
        <div className="flex flex-wrap items-center gap-1.5">
          <span>Priority:</span>
          {TASK_PRIORITIES.map((priority) => (
            <FilterChip key={priority} active={priorities.has(priority)} onClick={() => set_priorities((current) => toggled(current, priority))}>
              {priority}
            </FilterChip>
          ))}
        </div>
      </div>

      {visible.length === 0 ? (
        <TaskListEmptyState hasTasks={tasks.length > 0} onReset={reset_filters} />
      ) : (
        <DndContext
          sensors={sensors}
          collisionDetection={closestCenter}
          measuring={SORT_MEASURING}
          onDragStart={on_drag_start}
          onDragOver={on_drag_over}
          onDragEnd={on_drag_end}
          onDragCancel={on_drag_cancel}
          accessibility={accessibility}
        >
          <SortableContext items={visible_ids} strategy={verticalListSortingStrategy}>
            <ul ref={set_list} className="relative" style={{ height: virtualizer.getTotalSize() }}>
              {rendered.map((item) => {
                const task = visible[item.index];
                return (
                  <TaskCard
                    key={task.id}
                    task={task}
                    subtasks={children_by_parent.get(task.id) ?? NO_ENTRIES_TASKS}
                    expanded={expanded.has(task.id)}
                    onToggle={on_toggle}
                    callbacks={callbacks}
                    isTimerRunning={runningTaskId === task.id}
                    timeEntries={timeLogsByTask.get(task.id) ?? NO_ENTRIES}
                    aiEnabled={aiEnabled}
                    index={item.index}
                    top={item.start - virtualizer.options.scrollMargin}
                    measureRef={virtualizer.measureElement}
                  />
                );
              })}
            </ul>
          </SortableContext>
          {/* The carried card is drawn above the page, wherever the list has scrolled. */}
          {createPortal(
            <DragOverlay modifiers={CARRIED_MODIFIERS}>
              {carried_task ? (
                <CarriedTaskCard
                  task={carried_task}
                  subtasks={children_by_parent.get(carried_task.id) ?? NO_ENTRIES_TASKS}
                  isTimerRunning={runningTaskId === carried_task.id}
                />
              ) : null}
            </DragOverlay>,
            document.body,
          )}
        </DndContext>
      )}
    </div>
  );
}

const NO_ENTRIES_TASKS: readonly TaskRecord[] = [];

type FocusAfterDelete =
  | { kind: "task"; id: number; deleted: number }
  | { kind: "subtask-box"; parent_id: number; deleted: number }
  | { kind: "add-box"; deleted: number };

/** Where the focus goes when the task `id` is deleted: its next sibling in the list as shown,
 * else the one before it, else the add box of its list. */
function next_focus_after_delete(
  shown: { visible_ids: readonly number[]; children_by_parent: ReadonlyMap<number, readonly TaskRecord[]>; tasks: readonly TaskRecord[] },
  id: number,
): FocusAfterDelete {
  const task = shown.tasks.find((candidate) => candidate.id === id);
  const parent_id = task?.parent_task_id ?? null;
  const siblings = parent_id === null ? shown.visible_ids : (shown.children_by_parent.get(parent_id) ?? []).map((child) => child.id);
  const index = siblings.indexOf(id);
  const neighbour = index < 0 ? undefined : (siblings[index + 1] ?? siblings[index - 1]);
  if (neighbour !== undefined) return { kind: "task", id: neighbour, deleted: id };
  if (parent_id !== null) return { kind: "subtask-box", parent_id, deleted: id };
  return { kind: "add-box", deleted: id };
}


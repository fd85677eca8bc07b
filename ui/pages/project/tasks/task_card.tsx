import { memo, useCallback, useMemo, useState, type HTMLAttributes, type KeyboardEvent, type MouseEvent, type ReactNode, type Ref } from "react";
import { createPortal } from "react-dom";
import { DndContext, DragOverlay, closestCenter, type DragEndEvent, type DragStartEvent } from "@dnd-kit/core";
import { SortableContext, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { ChevronDown, ChevronRight, Clock, Copy, GripVertical, Sparkles, Timer } from "lucide-react";
import type { TaskRecord, TimeLogRecord } from "../../../data/records";
import type { TaskPatch } from "../../../data/tasks";
import { Button } from "../../../kit/button";
import { Input } from "../../../kit/input";
import { InlineEdit } from "../../../kit/inline_edit";
import { join_class_names } from "../../../kit/class_names";
import { shortcut_cap } from "../../../bridge/platform";
import { STATUS_STRIPE_CLASSES, TaskRow } from "./task_row";
import { TimeLogList } from "./time_log_list";
import { AddBoxErrors, use_add_box } from "./add_box";
import { SORT_INSTRUCTIONS, CARRIED_MODIFIERS, SORT_MEASURING, sort_announcements, use_sort_sensors } from "./sorting";
import { reorder_top_level } from "./task_order";

export interface TaskCallbacks {
  onAddTask: (title: string, parent_id: number | null) => Promise<void>;
  onUpdateTask: (id: number, fields: TaskPatch) => void;
  onDeleteTask: (id: number) => void;
  onStartTimer: (task: TaskRecord) => void;
  onStopTimer: (task: TaskRecord) => void;
  onLogTime: (task: TaskRecord) => void;
  /** The AI and prompt actions; each button is shown only when its handler is given. */
  onBreakdownTask?: (task: TaskRecord) => void;
  onEstimateTask?: (task: TaskRecord) => void;
  onCopyPromptTask?: (task: TaskRecord) => void;
  /** A card's sub-tasks in their new order, after one was moved among its siblings. */
  onReorderSubtasks?: (ids: number[]) => void;
}

// Clicks on these never fold or unfold a card.
const NO_TOGGLE = "input, select, button, textarea, label, [data-no-toggle]";

export interface TaskCardProps {
  task: TaskRecord;
  subtasks: readonly TaskRecord[];
  expanded: boolean;
  onToggle: (id: number) => void;
  callbacks: TaskCallbacks;
  isTimerRunning: boolean;
  timeEntries: readonly TimeLogRecord[] | undefined;
  aiEnabled: boolean;
  /** Where the card sits in a virtual list: its index, its offset from the list's top and
   * the list's measuring ref. Without them the card flows in the document. */
  index?: number;
  top?: number;
  measureRef?: (element: HTMLElement | null) => void;
}

/** A top-level task: its row with drag handle and timer, and when expanded its
 * description, actions, time log and sub-tasks. */
export const TaskCard = memo(function TaskCard({
  task,
  subtasks,
  expanded,
  onToggle,
  callbacks,
  isTimerRunning,
  timeEntries,
  aiEnabled,
  index,
  top,
  measureRef,
}: TaskCardProps) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: task.id,
  });
  const set_refs = useCallback(
    (element: HTMLLIElement | null) => {
      setNodeRef(element);
      measureRef?.(element);
    },
    [setNodeRef, measureRef],
  );
  const done = task.status === "done";
  const done_subtasks = subtasks.filter((subtask) => subtask.status === "done").length;

  const on_row_click = (event: MouseEvent<HTMLDivElement>) => {
    if ((event.target as Element).closest(NO_TOGGLE)) return;
    onToggle(task.id);
  };

  const leading = (
    <div className="flex shrink-0 items-center">
      <DragHandle handleRef={setActivatorNodeRef} attributes={attributes} listeners={listeners} />
      <button
        type="button"
        aria-label={expanded ? "Collapse" : "Expand"}
        aria-expanded={expanded}
        onClick={() => onToggle(task.id)}
        className="inline-flex h-7 w-6 cursor-pointer items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        {expanded ? <ChevronDown className="h-4 w-4" aria-hidden="true" /> : <ChevronRight className="h-4 w-4" aria-hidden="true" />}
      </button>
    </div>
  );

  return (
    <li
      ref={set_refs}
      data-task-id={task.id}
      data-index={index}
      tabIndex={-1}
      style={{
        transform: CSS.Transform.toString(transform),
        transition,
        ...(top === undefined ? null : { position: "absolute", top, left: 0, width: "100%" }),
      }}
      className={join_class_names(
        "overflow-hidden rounded-lg border bg-card shadow-sm outline-none focus-visible:ring-2 focus-visible:ring-ring",
        top === undefined && "relative",
        task.status === "blocked" ? "border-rose-400/60 dark:border-rose-500/50" : "border-border",
        done && "opacity-60",
        // The carried card is drawn above the page; its place shows where it will go.
        isDragging && "opacity-40",
      )}
    >
      <span aria-hidden="true" className={join_class_names("absolute inset-y-0 left-0 w-[3px]", STATUS_STRIPE_CLASSES[task.status])} />
      <div onClick={on_row_click} className="cursor-pointer">
        <TaskRow
          task={task}
          onUpdate={callbacks.onUpdateTask}
          onDelete={callbacks.onDeleteTask}
          leading={leading}
          subtaskCount={{ done: done_subtasks, total: subtasks.length }}
          isTimerRunning={isTimerRunning}
          onStartTimer={callbacks.onStartTimer}
          onStopTimer={callbacks.onStopTimer}
        />
      </div>
      {expanded ? (
        <ExpandedPanel task={task} subtasks={subtasks} callbacks={callbacks} timeEntries={timeEntries} aiEnabled={aiEnabled} />
      ) : null}
    </li>
  );
});

const do_nothing = () => undefined;

/** What a carried card or sub-task looks like above the page: its row as it is shown, with a
 * stronger shadow and ring, and nothing in it to press. */
function Carried({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <div
      data-carried-card
      inert
      className={join_class_names("relative h-full overflow-hidden bg-card shadow-lg ring-2 ring-ring/50", className)}
    >
      {children}
    </div>
  );
}

const CARRIED_HANDLE = (
  <span className="inline-flex h-7 w-5 shrink-0 items-center justify-center text-muted-foreground/60" aria-hidden="true">
    <GripVertical className="h-4 w-4" />
  </span>
);

/** The card a drag carries, drawn above the page while it moves. */
export function CarriedTaskCard({ task, subtasks, isTimerRunning }: Pick<TaskCardProps, "task" | "subtasks" | "isTimerRunning">) {
  const done_subtasks = subtasks.filter((subtask) => subtask.status === "done").length;
  return (
    <Carried className={join_class_names("rounded-lg border", task.status === "blocked" ? "border-rose-400/60 dark:border-rose-500/50" : "border-border")}>
      <span aria-hidden="true" className={join_class_names("absolute inset-y-0 left-0 w-[3px]", STATUS_STRIPE_CLASSES[task.status])} />
      <TaskRow
        task={task}
        onUpdate={do_nothing}
        onDelete={do_nothing}
        leading={
          <div className="flex shrink-0 items-center">
            {CARRIED_HANDLE}
            <span className="inline-flex h-7 w-6 items-center justify-center text-muted-foreground" aria-hidden="true">
              <ChevronRight className="h-4 w-4" />
            </span>
          </div>
        }
        subtaskCount={{ done: done_subtasks, total: subtasks.length }}
        isTimerRunning={isTimerRunning}
        onStartTimer={do_nothing}
        onStopTimer={do_nothing}
      />
    </Carried>
  );
}

/** The handle that moves a task: a drag from it, or Space or Enter on it and then the arrow
 * keys (the attributes and listeners of its sortable item). */
function DragHandle({
  handleRef,
  attributes,
  listeners,
}: {
  handleRef: Ref<HTMLButtonElement>;
  attributes: HTMLAttributes<HTMLElement>;
  listeners: ReturnType<typeof useSortable>["listeners"];
}) {
  return (
    <button
      type="button"
      ref={handleRef}
      {...attributes}
      {...listeners}
      aria-label="Drag to reorder"
      title="Drag to reorder"
      className="inline-flex h-7 w-5 shrink-0 cursor-grab touch-none items-center justify-center rounded text-muted-foreground/60 hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring active:cursor-grabbing"
    >
      <GripVertical className="h-4 w-4" aria-hidden="true" />
    </button>
  );
}

const ACTION_CLASSES = "h-7 gap-1.5 px-2 text-xs";
const DESCRIPTION_HINT = `${shortcut_cap("Enter")} to save · Esc to cancel`;

function ExpandedPanel({
  task,
  subtasks,
  callbacks,
  timeEntries,
  aiEnabled,
}: Pick<TaskCardProps, "task" | "subtasks" | "callbacks" | "timeEntries" | "aiEnabled">) {
  const { onCopyPromptTask, onBreakdownTask, onEstimateTask, onLogTime } = callbacks;
  const show_breakdown = aiEnabled && subtasks.length === 0 && onBreakdownTask !== undefined;
  const show_estimate = aiEnabled && onEstimateTask !== undefined;

  return (
    <div className="space-y-4 border-t border-border/70 bg-muted/20 px-4 pb-4 pl-12 pt-3">
      <div>
        <h4 className="text-xs font-medium text-muted-foreground">Description</h4>
        <InlineEdit
          value={task.description}
          multiline
          placeholder="Add a description…"
          ariaLabel="Task description"
          enterAddsLine
          hint={DESCRIPTION_HINT}
          onSave={(value) => callbacks.onUpdateTask(task.id, { description: value })}
          className="mt-1 px-1 py-0.5 text-sm hover:bg-accent/60"
        />
      </div>
      <div className="flex flex-wrap gap-1.5">
        {onCopyPromptTask ? (
          <Button variant="outline" size="sm" className={ACTION_CLASSES} title="Copy a ready-to-paste prompt for Claude Code" onClick={() => onCopyPromptTask(task)}>
            <Copy className="h-3.5 w-3.5" aria-hidden="true" />
            Copy prompt
          </Button>
        ) : null}
        {show_breakdown ? (
          <Button variant="outline" size="sm" className={ACTION_CLASSES} onClick={() => onBreakdownTask(task)}>
            <Sparkles className="h-3.5 w-3.5" aria-hidden="true" />
            Break down with AI
          </Button>
        ) : null}
        {show_estimate ? (
          <Button variant="outline" size="sm" className={ACTION_CLASSES} onClick={() => onEstimateTask(task)}>
            <Timer className="h-3.5 w-3.5" aria-hidden="true" />
            Estimate time
          </Button>
        ) : null}
        <Button variant="outline" size="sm" className={ACTION_CLASSES} onClick={() => onLogTime(task)}>
          <Clock className="h-3.5 w-3.5" aria-hidden="true" />
          Log time
        </Button>
      </div>
      {timeEntries && timeEntries.length > 0 ? <TimeLogList entries={timeEntries} /> : null}
      <div>
        <h4 className="text-xs font-medium text-muted-foreground">Subtasks ({subtasks.length})</h4>
        {subtasks.length > 0 ? <SubtaskList subtasks={subtasks} callbacks={callbacks} /> : null}
        <SubtaskInput parent_id={task.id} onAddTask={callbacks.onAddTask} />
      </div>
    </div>
  );
}

/** The add box under a card's sub-tasks. It empties at once; a failed add puts the text
 * back and says why. */
function SubtaskInput({ parent_id, onAddTask }: { parent_id: number; onAddTask: TaskCallbacks["onAddTask"] }) {
  const box = use_add_box(useCallback((title: string) => onAddTask(title, parent_id), [onAddTask, parent_id]));
  const on_key_down = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || !box.can_submit) return;
    event.preventDefault();
    box.submit();
  };
  return (
    <div className="mt-2">
      <Input
        data-subtask-box
        value={box.text}
        placeholder="Add a subtask and press Enter"
        onChange={(event) => box.set_text(event.target.value)}
        onKeyDown={on_key_down}
        className="h-8 bg-card text-xs"
      />
      <AddBoxErrors box={box} className="mt-1 text-xs" />
    </div>
  );
}

/** A card's sub-tasks, each moved among its siblings only, by its handle or the keyboard;
 * the new order is written as a drag's is. */
function SubtaskList({ subtasks, callbacks }: { subtasks: readonly TaskRecord[]; callbacks: TaskCallbacks }) {
  const sensors = use_sort_sensors();
  const ids = useMemo(() => subtasks.map((subtask) => subtask.id), [subtasks]);
  const accessibility = useMemo(
    () => ({
      announcements: sort_announcements(ids, (id) => subtasks.find((subtask) => subtask.id === id)?.title || "Untitled task"),
      screenReaderInstructions: SORT_INSTRUCTIONS,
    }),
    [ids, subtasks],
  );
  const { onReorderSubtasks } = callbacks;
  const [carried, set_carried] = useState<number | null>(null);
  const on_drag_start = useCallback(({ active }: DragStartEvent) => set_carried(Number(active.id)), []);
  const on_drag_cancel = useCallback(() => set_carried(null), []);
  const carried_task = carried === null ? undefined : subtasks.find((subtask) => subtask.id === carried);
  const on_drag_end = useCallback(
    ({ active, over }: DragEndEvent) => {
      set_carried(null);
      if (!over) return;
      // Every sub-task is shown, so the order on screen is the whole order.
      const order = reorder_top_level(ids, ids, Number(active.id), Number(over.id));
      if (order) onReorderSubtasks?.(order);
    },
    [ids, onReorderSubtasks],
  );
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      measuring={SORT_MEASURING}
      onDragStart={on_drag_start}
      onDragEnd={on_drag_end}
      onDragCancel={on_drag_cancel}
      accessibility={accessibility}
    >
      <SortableContext items={ids} strategy={verticalListSortingStrategy}>
        <ul className="mt-1.5 divide-y divide-border/60 rounded-md border border-border/70 bg-card">
          {subtasks.map((subtask) => (
            <SubtaskItem key={subtask.id} task={subtask} callbacks={callbacks} sortable={onReorderSubtasks !== undefined} />
          ))}
        </ul>
      </SortableContext>
      {/* Drawn above the page, so its card's edges never hide it. */}
      {createPortal(
        <DragOverlay modifiers={CARRIED_MODIFIERS}>{carried_task ? <CarriedSubtask task={carried_task} /> : null}</DragOverlay>,
        document.body,
      )}
    </DndContext>
  );
}

function CarriedSubtask({ task }: { task: TaskRecord }) {
  return (
    <Carried className="rounded-md border border-border/70">
      <TaskRow task={task} onUpdate={do_nothing} onDelete={do_nothing} leading={CARRIED_HANDLE} />
    </Carried>
  );
}

function SubtaskItem({ task, callbacks, sortable }: { task: TaskRecord; callbacks: TaskCallbacks; sortable: boolean }) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: task.id,
    disabled: !sortable,
  });
  const leading = sortable ? (
    <DragHandle handleRef={setActivatorNodeRef} attributes={attributes} listeners={listeners} />
  ) : (
    <span className="w-1 shrink-0" aria-hidden="true" />
  );
  return (
    <li
      ref={setNodeRef}
      data-task-id={task.id}
      tabIndex={-1}
      style={{ transform: CSS.Transform.toString(transform), transition }}
      className={join_class_names(
        "relative bg-card outline-none focus-visible:ring-2 focus-visible:ring-ring",
        task.status === "done" && "opacity-60",
        isDragging && "opacity-40",
      )}
    >
      <TaskRow task={task} onUpdate={callbacks.onUpdateTask} onDelete={callbacks.onDeleteTask} leading={leading} />
    </li>
  );
}

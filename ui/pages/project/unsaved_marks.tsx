import { createContext, useContext } from "react";
import { join_class_names } from "../../kit/class_names";

// An edit is shown ahead of its write. When the write is refused, the page reads what is
// stored and shows that; when even that read fails, the edit stays on screen, and the values
// it changed are marked "not saved". A later read that shows them stored takes the marks
// away; one that shows other values keeps the typed ones on screen, marked, until the user
// saves them again or lets them go.

/** Column -> the value typed for it that was not saved ("deleted" for a refused delete). */
export type UnsavedValues = ReadonlyMap<string, unknown>;

export interface UnsavedFields {
  /** Per task id, its refused edits. */
  tasks: ReadonlyMap<number, UnsavedValues>;
  /** The project's refused edits. */
  record: UnsavedValues;
  /** A read since has shown that what is marked is not what is stored. */
  readSince: boolean;
}

export const NOTHING_UNSAVED: UnsavedFields = { tasks: new Map(), record: new Map(), readSince: false };

export const UnsavedContext = createContext<UnsavedFields>(NOTHING_UNSAVED);

export const NOT_SAVED_NOTE = "What is marked “not saved” could not be read back, so it may differ from what is stored.";
export const NOT_STORED_NOTE = "What is marked “not saved” is not stored.";

/** The values marked, with those of `patch` added (`add`) or their columns taken away. */
export function with_marks(marks: UnsavedValues, patch: Readonly<Record<string, unknown>>, add: boolean): UnsavedValues {
  const columns = Object.keys(patch);
  if (columns.every((column) => (add ? marks.has(column) && Object.is(marks.get(column), patch[column]) : !marks.has(column)))) return marks;
  const next = new Map(marks);
  for (const column of columns) {
    if (add) next.set(column, patch[column]);
    else next.delete(column);
  }
  return next;
}

/** The marks a read of `stored` leaves: those whose typed value it does not hold. */
export function marks_left(marks: UnsavedValues, stored: Readonly<Record<string, unknown>> | null | undefined): UnsavedValues {
  if (!stored) return new Map();
  let next: Map<string, unknown> | null = null;
  for (const [column, value] of marks) {
    // A refused delete's task is on screen as stored once it is read.
    if (column !== "deleted" && JSON.stringify(stored[column] ?? null) !== JSON.stringify(value ?? null)) continue;
    next ??= new Map(marks);
    next.delete(column);
  }
  return next ?? marks;
}

function NotSaved({ className }: { className?: string }) {
  return (
    <span
      title="This edit was not saved, and what is stored could not be read. Try again once Tolvane answers."
      className={join_class_names(
        "shrink-0 rounded-sm border border-dashed border-rose-400/70 px-1 text-[10px] font-medium leading-4 text-rose-700 dark:text-rose-300",
        className,
      )}
    >
      not saved
    </span>
  );
}

/** "not saved" beside a task whose edit is marked. */
export function TaskNotSaved({ taskId, className }: { taskId: number; className?: string }) {
  const marks = useContext(UnsavedContext).tasks.get(taskId);
  return marks && marks.size > 0 ? <NotSaved className={className} /> : null;
}

/** "not saved" beside a project field (any of `columns`) whose edit is marked. */
export function FieldNotSaved({ columns, className }: { columns: readonly string[]; className?: string }) {
  const marks = useContext(UnsavedContext).record;
  return columns.some((column) => marks.has(column)) ? <NotSaved className={className} /> : null;
}

import { createContext, useContext } from "react";
import { join_class_names } from "../../kit/class_names";

// An edit is shown ahead of its write. When the write is refused, the page reads what is
// stored and shows that; when even that read fails, the edit stays on screen, and the values
// it changed are marked "not saved" until a read shows what is stored.

export interface UnsavedFields {
  /** Per task id, the columns of its refused edits. */
  tasks: ReadonlyMap<number, ReadonlySet<string>>;
  /** The project's columns of its refused edits. */
  record: ReadonlySet<string>;
}

export const NOTHING_UNSAVED: UnsavedFields = { tasks: new Map(), record: new Set() };

export const UnsavedContext = createContext<UnsavedFields>(NOTHING_UNSAVED);

export const NOT_SAVED_NOTE = "What is marked “not saved” could not be read back, so it may differ from what is stored.";

/** The fields marked, with the columns of `columns` added (`add`) or taken away. */
export function with_marks(marks: ReadonlySet<string>, columns: readonly string[], add: boolean): ReadonlySet<string> {
  if (columns.every((column) => marks.has(column) === add)) return marks;
  const next = new Set(marks);
  for (const column of columns) {
    if (add) next.add(column);
    else next.delete(column);
  }
  return next;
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

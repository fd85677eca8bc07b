import type { TaskRecord } from "../../data/records";

// An edit of one task gives the page a new task list in which that one task is a new
// object and every other is the same. What is derived from the list (the task tree, the
// filtered cards, the ranked queue, the statistics' inputs) usually depends on a few
// fields only; when an edit leaves those alone, the derived value is kept and only the
// edited tasks are put in place, so what shows it re-renders that task alone.

export type TaskField = keyof TaskRecord;

/** The tasks of `after` that stand where other tasks of `before` stood, keyed by the task
 * they replace; null when the lists differ in length or a replacement differs from the
 * task it replaces in one of `fields`. */
export function replaced_tasks(
  before: readonly TaskRecord[],
  after: readonly TaskRecord[],
  fields: readonly TaskField[],
): Map<TaskRecord, TaskRecord> | null {
  if (before.length !== after.length) return null;
  const replaced = new Map<TaskRecord, TaskRecord>();
  for (let index = 0; index < after.length; index += 1) {
    const was = before[index];
    const now = after[index];
    if (was === now) continue;
    for (const field of fields) {
      if (was[field] !== now[field]) return null;
    }
    replaced.set(was, now);
  }
  return replaced;
}

/** The list with the replaced tasks put in place; the same list when none of them is in it. */
export function with_replacements<T extends TaskRecord>(list: readonly T[], replaced: ReadonlyMap<TaskRecord, TaskRecord>): T[] {
  if (!list.some((task) => replaced.has(task))) return list as T[];
  return list.map((task) => (replaced.get(task) as T | undefined) ?? task);
}

export interface TaskDerivation<T, X extends readonly unknown[]> {
  /** The fields the derived value depends on. */
  fields: readonly TaskField[];
  /** The value made afresh from the list and the other inputs. */
  derive: (tasks: readonly TaskRecord[], ...inputs: X) => T;
  /** The previous value with the edited tasks put in place. */
  follow: (value: T, replaced: ReadonlyMap<TaskRecord, TaskRecord>) => T;
}

/** Holds the last list and inputs it was given and what was derived from them. A component
 * keeps one in its state and reads it in a memo over the same inputs. */
export class DerivedFromTasks<T, X extends readonly unknown[]> {
  private tasks: readonly TaskRecord[] | null = null;
  private inputs: X | null = null;
  private value: T | undefined;

  constructor(private readonly derivation: TaskDerivation<T, X>) {}

  get(tasks: readonly TaskRecord[], ...inputs: X): T {
    const same_inputs = this.inputs !== null && this.inputs.length === inputs.length && this.inputs.every((input, i) => input === inputs[i]);
    if (this.tasks === tasks && same_inputs) return this.value as T;
    const replaced = this.tasks !== null && same_inputs ? replaced_tasks(this.tasks, tasks, this.derivation.fields) : null;
    if (replaced === null) this.value = this.derivation.derive(tasks, ...inputs);
    else if (replaced.size > 0) this.value = this.derivation.follow(this.value as T, replaced);
    this.tasks = tasks;
    this.inputs = inputs;
    return this.value as T;
  }
}

import { insert_activity } from "../data/activity";
import { insert_tasks, update_task } from "../data/tasks";
import type { TaskRecord } from "../data/records";
import { ESTIMATE_BUCKETS, TASK_PRIORITIES, type EstimateBucket, type TaskPriority } from "../kit/vocabulary";
import { read_minutes, type CandidateTask, type SessionPlanStep, type TaskEstimate } from "./payloads";

// Turning what Claude suggested into tasks, as the project page does after the user chose
// to import. Values the task list cannot hold are replaced by its defaults first, and each
// import is one batch: every task of it is stored, or, when one is refused, none is.

/** The priority Claude gave, when the task list has it (case and spaces aside); else medium. */
export function task_priority_or_medium(value: string): TaskPriority {
  const word = value.trim().toLowerCase();
  return (TASK_PRIORITIES as readonly string[]).includes(word) ? (word as TaskPriority) : "medium";
}

/** The estimate bucket Claude gave, when it is one of the buckets; else none. */
export function estimate_bucket_or_null(value: string): EstimateBucket | null {
  const word = value.trim().toLowerCase();
  return (ESTIMATE_BUCKETS as readonly string[]).includes(word) ? (word as EstimateBucket) : null;
}

export interface SubtaskDraft {
  title: string;
  description: string | null;
  priority: string;
  estimated_bucket: string | null;
}

/** A top-level task for the intent, high priority, and one medium subtask per step. */
export async function import_session_plan(project_id: number, intent: string, steps: SessionPlanStep[]): Promise<void> {
  await insert_tasks([
    { project_id, title: intent, priority: "high", ai_generated: true },
    ...steps.map((step) => ({
      project_id,
      parent_index: 0,
      title: step.title,
      description: step.description.trim() === "" ? null : step.description,
      priority: "medium" as const,
      estimated_bucket: estimate_bucket_or_null(step.estimated_bucket),
      ai_generated: true,
    })),
  ]);
}

/** The break-down's chosen subtasks under their task. */
export async function import_subtasks(project_id: number, parent_task_id: number, drafts: SubtaskDraft[]): Promise<void> {
  await insert_tasks(
    drafts.map((draft) => ({
      project_id,
      parent_task_id,
      title: draft.title,
      description: draft.description,
      priority: task_priority_or_medium(draft.priority),
      estimated_bucket: draft.estimated_bucket === null ? null : estimate_bucket_or_null(draft.estimated_bucket),
      ai_generated: true,
    })),
  );
}

/** The onboarding's chosen starter tasks, at the top level of the project. */
export async function import_starter_tasks(project_id: number, candidates: CandidateTask[]): Promise<void> {
  await insert_tasks(
    candidates.map((candidate) => ({
      project_id,
      parent_task_id: null,
      title: candidate.title,
      description: candidate.description !== "" ? candidate.description : null,
      priority: task_priority_or_medium(candidate.priority),
      estimated_bucket: estimate_bucket_or_null(candidate.estimated_bucket),
      ai_generated: true,
    })),
  );
}

/** The task columns an accepted estimate sets: the bucket (null when it is none of the
 * five) and the minutes only as a whole, finite, non-negative number, else null. */
export function estimate_patch(estimate: TaskEstimate): { estimated_bucket: EstimateBucket | null; estimated_minutes: number | null } {
  return {
    estimated_bucket: estimate_bucket_or_null(estimate.estimated_bucket),
    estimated_minutes: read_minutes(estimate.estimated_minutes),
  };
}

/**
 * Stores an accepted estimate on its task, then logs what was stored. A refused write
 * rejects with the database's sentence and logs nothing, so the dialog can stay open with
 * it; a log entry that cannot be written does not undo the stored estimate.
 */
export async function apply_estimate(project_id: number, task: Pick<TaskRecord, "id" | "title">, estimate: TaskEstimate): Promise<void> {
  const patch = estimate_patch(estimate);
  await update_task(task.id, patch);
  await insert_activity(
    project_id,
    "ai",
    `Estimated "${task.title}" as ${patch.estimated_bucket ?? "no estimate"} (${estimate.confidence} confidence)`,
  ).catch(() => undefined);
}

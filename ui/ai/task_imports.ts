import { insert_task } from "../data/tasks";
import type { EstimateBucket, TaskPriority } from "../kit/vocabulary";
import { read_minutes, type SessionPlanStep, type TaskEstimate } from "./payloads";

// Turning what Claude suggested into tasks, as the project page does after the user chose
// to import: one insert at a time, in order; tasks inserted before a failure stay.

export interface SubtaskDraft {
  title: string;
  description: string | null;
  priority: string;
  estimated_bucket: string | null;
}

/** A top-level task for the intent, high priority, and one medium subtask per step. */
export async function import_session_plan(project_id: number, intent: string, steps: SessionPlanStep[]): Promise<void> {
  const parent = await insert_task({ project_id, title: intent, priority: "high", ai_generated: true });
  for (const step of steps) {
    await insert_task({
      project_id,
      parent_task_id: parent,
      title: step.title,
      description: step.description.trim() === "" ? null : step.description,
      priority: "medium",
      estimated_bucket: step.estimated_bucket === "" ? null : (step.estimated_bucket as EstimateBucket),
      ai_generated: true,
    });
  }
}

/** The break-down's chosen subtasks under their task. */
export async function import_subtasks(project_id: number, parent_task_id: number, drafts: SubtaskDraft[]): Promise<void> {
  for (const draft of drafts) {
    await insert_task({
      project_id,
      parent_task_id,
      title: draft.title,
      description: draft.description,
      priority: draft.priority as TaskPriority,
      estimated_bucket: draft.estimated_bucket as EstimateBucket | null,
      ai_generated: true,
    });
  }
}

/** The task columns an accepted estimate sets: the bucket (null when it is none) and the
 * minutes only as a whole, finite, non-negative number, else null. */
export function estimate_patch(estimate: TaskEstimate): { estimated_bucket: EstimateBucket | null; estimated_minutes: number | null } {
  return {
    estimated_bucket: estimate.estimated_bucket === "" ? null : (estimate.estimated_bucket as EstimateBucket),
    estimated_minutes: read_minutes(estimate.estimated_minutes),
  };
}

// The stored values of the schema's CHECK lists, in their display order.

export const PROJECT_TYPES = ["code", "physical", "content", "hybrid"] as const;
export const PROJECT_PHASES = ["ideation", "prototype", "mvp", "launched", "maintenance", "dormant"] as const;
export const TASK_STATUSES = ["todo", "in_progress", "blocked", "done", "abandoned"] as const;
export const TASK_PRIORITIES = ["low", "medium", "high"] as const;
export const ESTIMATE_BUCKETS = ["under_1hr", "half_day", "full_day", "multi_day", "multi_week"] as const;

export type ProjectType = (typeof PROJECT_TYPES)[number];
export type ProjectPhase = (typeof PROJECT_PHASES)[number];
export type TaskStatus = (typeof TASK_STATUSES)[number];
export type TaskPriority = (typeof TASK_PRIORITIES)[number];
export type EstimateBucket = (typeof ESTIMATE_BUCKETS)[number];

export const BUCKET_LABELS: Record<EstimateBucket, string> = {
  under_1hr: "<1h",
  half_day: "½ day",
  full_day: "1 day",
  multi_day: "multi-day",
  multi_week: "multi-week",
};

/** Each phase as a word, in its own capitals ("MVP"). */
export const PHASE_LABELS: Record<ProjectPhase, string> = {
  ideation: "Ideation",
  prototype: "Prototype",
  mvp: "MVP",
  launched: "Launched",
  maintenance: "Maintenance",
  dormant: "Dormant",
};

/** A stored phase's label; a value outside the list is shown as it is stored. */
export function phase_label(phase: string): string {
  return (PHASE_LABELS as Record<string, string>)[phase] ?? phase;
}

export const STATUS_LABELS: Record<TaskStatus, string> = {
  todo: "To do",
  in_progress: "In progress",
  blocked: "Blocked",
  done: "Done",
  abandoned: "Abandoned",
};

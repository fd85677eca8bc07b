import type { ProjectRecord, TaskRecord } from "../../data/records";
import type { OpenTaskRow } from "../../data/stats";

// Whole records for unit tests, with only the fields a case cares about given.

export function project_record(id: number, extra: Partial<ProjectRecord> = {}): ProjectRecord {
  return {
    id,
    name: `project ${id}`,
    type: "code",
    path: `/home/me/code/p${id}`,
    repo_url: null,
    phase: "ideation",
    one_liner: null,
    north_star: null,
    current_focus: null,
    created_at: "2025-01-01 00:00:00",
    last_opened_at: null,
    color: null,
    icon_path: null,
    live_url: null,
    ...extra,
  };
}

export function task_record(id: number, extra: Partial<TaskRecord> = {}): TaskRecord {
  return {
    id,
    project_id: 1,
    parent_task_id: null,
    milestone_id: null,
    title: `task ${id}`,
    description: null,
    status: "todo",
    priority: "medium",
    estimated_bucket: null,
    estimated_minutes: null,
    actual_minutes: null,
    due_date: null,
    display_order: 0,
    ai_generated: 0,
    created_at: "2025-01-01 00:00:00",
    completed_at: null,
    ...extra,
  };
}

export function open_task(id: number, extra: Partial<OpenTaskRow> = {}): OpenTaskRow {
  return {
    ...task_record(id),
    project_name: `project ${extra.project_id ?? 1}`,
    project_phase: "ideation",
    project_path: `/home/me/code/p${extra.project_id ?? 1}`,
    project_color: null,
    ...extra,
  };
}

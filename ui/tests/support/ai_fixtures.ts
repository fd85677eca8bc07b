import type { ActivityLogRecord, ProjectRecord, TaskRecord } from "../../data/records";
import type { ProjectScan } from "../../app/commands/scanner";

// Small records for the request builders' tests.

export function a_project(fields: Partial<ProjectRecord> = {}): ProjectRecord {
  return {
    id: 1,
    name: "Atlas",
    type: "code",
    path: "/home/me/atlas",
    repo_url: null,
    phase: "prototype",
    one_liner: null,
    north_star: null,
    current_focus: null,
    created_at: "2025-01-01 00:00:00",
    last_opened_at: null,
    color: null,
    icon_path: null,
    live_url: null,
    ...fields,
  };
}

export function a_task(fields: Partial<TaskRecord> = {}): TaskRecord {
  return {
    id: 1,
    project_id: 1,
    parent_task_id: null,
    milestone_id: null,
    title: "Write the parser",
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
    ...fields,
  };
}

export function an_entry(fields: Partial<ActivityLogRecord> = {}): ActivityLogRecord {
  return { id: 1, project_id: 1, timestamp: "2025-03-04 10:00:00", source: "manual", content: "Note", ...fields };
}

export function a_scan(fields: Partial<ProjectScan> = {}): ProjectScan {
  return {
    path: "/home/me/atlas",
    readme: null,
    projectbase: null,
    manifests: [],
    folder_structure: [],
    recent_commits: [],
    todos: [],
    file_counts: {},
    total_files: 0,
    truncated: false,
    ...fields,
  };
}

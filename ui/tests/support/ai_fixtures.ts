import type { ActivityLogRecord, ProjectRecord, TaskRecord } from "../../data/records";
import type { ProjectScan } from "../../bridge/commands/scanner";
import { project_record, task_record } from "./records";

// Small records for the request builders' tests.

export function a_project(fields: Partial<ProjectRecord> = {}): ProjectRecord {
  return project_record(1, { name: "Atlas", path: "/home/me/atlas", phase: "prototype", ...fields });
}

export function a_task(fields: Partial<TaskRecord> = {}): TaskRecord {
  return task_record(1, { title: "Write the parser", ...fields });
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

import type { EstimateBucket, ProjectPhase, ProjectType, TaskPriority, TaskStatus } from "../kit/vocabulary";

// One row of each table, with the table's columns as fields.

export interface ProjectRecord {
  id: number;
  name: string;
  type: ProjectType;
  path: string;
  repo_url: string | null;
  phase: ProjectPhase;
  one_liner: string | null;
  north_star: string | null;
  current_focus: string | null;
  created_at: string;
  last_opened_at: string | null;
  color: string | null;
  icon_path: string | null;
  live_url: string | null;
}

export interface TaskRecord {
  id: number;
  project_id: number;
  parent_task_id: number | null;
  milestone_id: number | null;
  title: string;
  description: string | null;
  status: TaskStatus;
  priority: TaskPriority;
  estimated_bucket: EstimateBucket | null;
  estimated_minutes: number | null;
  actual_minutes: number | null;
  due_date: string | null;
  display_order: number;
  ai_generated: number;
  created_at: string;
  completed_at: string | null;
}

export interface TimeLogRecord {
  id: number;
  task_id: number;
  started_at: string;
  ended_at: string | null;
  minutes: number;
  note: string | null;
}

export type ActivitySource = "ai" | "manual" | "git";

export interface ActivityLogRecord {
  id: number;
  project_id: number;
  timestamp: string;
  source: ActivitySource;
  content: string;
}

export interface BriefingRecord {
  id: number;
  project_id: number;
  generated_at: string;
  content: string;
  model: string | null;
  scan_commit_hash: string | null;
}

export interface WeeklyBriefRecord {
  id: number;
  generated_at: string;
  content: string;
  model: string | null;
  project_count: number;
}

/** One `project_reviews` row as stored; the review as the screens read it, with its
 * snapshot and payload parsed, is `ProjectReviewRecord` in review/review.ts. */
export interface ProjectReviewRow {
  id: number;
  project_id: number;
  generated_at: string;
  snapshot_fingerprint: string;
  context_signature: string;
  snapshot_json: string;
  payload: string;
}

export interface ProjectDecisionRecord {
  id: number;
  project_id: number;
  review_id: number;
  suggestion_key: string;
  status: "approved" | "rejected";
  title: string;
  description: string;
  priority: TaskPriority;
  rank: number;
  reason: string;
  evidence_json: string;
  decided_at: string;
  task_id: number | null;
}

export interface ProjectSessionStateRecord {
  project_id: number;
  project_path: string;
  checked_at_ms: number;
  snapshot_json: string | null;
  tasks_json: string;
  handoff_note: string;
}

export interface TaskDeferralRecord {
  task_id: number;
  deferred_at: string;
}

export interface ProposalDeferralRecord {
  project_id: number;
  suggestion_key: string;
  title: string;
  deferred_at: string;
}

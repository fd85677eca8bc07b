// The shapes asked of the model, and their readers. A reply is stored as the model gave
// it; whatever shows or uses it reads it through these functions, which turn a field of
// the wrong type into an empty one and skip list items of the wrong kind, so an old or
// odd row never breaks a screen.

export interface BriefingNextMove {
  title: string;
  description: string;
  rationale: string;
}

export interface BriefingPayload {
  detected_phase: string;
  detected_phase_confidence: string;
  detected_phase_reasoning: string;
  what_youve_built: string[];
  whats_remaining: string[];
  suggested_north_star: string | null;
  estimated_completion_days: number | null;
  estimated_completion_reasoning: string;
  next_moves: BriefingNextMove[];
}

export interface SessionPlanStep {
  title: string;
  description: string;
  estimated_bucket: string;
}

export interface SessionPlan {
  goal: string;
  steps: SessionPlanStep[];
  files_likely_to_touch: string[];
  risks: string[];
  total_estimated_minutes: number | null;
  total_estimated_reasoning: string;
  claude_code_prompt: string;
}

export interface WeeklyBriefSectionPayload {
  project_names: string[];
  note: string;
}

export const WEEKLY_BRIEF_SECTION_KEYS = ["momentum", "stalling", "focus_this_week", "consider_pausing"] as const;
export type WeeklyBriefSectionKey = (typeof WEEKLY_BRIEF_SECTION_KEYS)[number];

export interface WeeklyBriefPayload {
  highlights: string[];
  /** Null when the reply has no such object. */
  momentum: WeeklyBriefSectionPayload | null;
  stalling: WeeklyBriefSectionPayload | null;
  focus_this_week: WeeklyBriefSectionPayload | null;
  consider_pausing: WeeklyBriefSectionPayload | null;
  cross_project_pattern: string;
  /** An older free-text form of the brief. */
  markdown: string;
}

export interface SubtaskSuggestion {
  title: string;
  description: string;
  estimated_bucket: string;
  priority: string;
}

export interface BreakDownPayload {
  subtasks: SubtaskSuggestion[];
}

export interface TaskEstimate {
  estimated_bucket: string;
  /** Whole minutes, or null when the model gave no usable number. */
  estimated_minutes: number | null;
  confidence: string;
  reasoning: string;
}

export interface CandidateTask {
  title: string;
  description: string;
  estimated_bucket: string;
  priority: string;
  rationale: string;
}

export interface OnboardingDraft {
  summary: string;
  tech_stack: string;
  apparent_state: string;
  candidate_tasks: CandidateTask[];
  questions: string[];
}

type Fields = Record<string, unknown>;

function fields_of(value: unknown): Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : {};
}

export function read_text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** A non-empty text, else null. */
export function read_optional_text(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value : null;
}

/** A finite number, else null. */
export function read_number(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** The strings of a list; anything else in it, or a value that is no list, gives nothing. */
export function read_text_list(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

function read_object_list<T>(value: unknown, read: (fields: Fields) => T): T[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((item) => typeof item === "object" && item !== null && !Array.isArray(item))
    .map((item) => read(item as Fields));
}

export function read_briefing_payload(value: unknown): BriefingPayload {
  const f = fields_of(value);
  return {
    detected_phase: read_text(f.detected_phase),
    detected_phase_confidence: read_text(f.detected_phase_confidence),
    detected_phase_reasoning: read_text(f.detected_phase_reasoning),
    what_youve_built: read_text_list(f.what_youve_built),
    whats_remaining: read_text_list(f.whats_remaining),
    suggested_north_star: read_optional_text(f.suggested_north_star),
    estimated_completion_days: read_number(f.estimated_completion_days),
    estimated_completion_reasoning: read_text(f.estimated_completion_reasoning),
    next_moves: read_object_list(f.next_moves, (m) => ({
      title: read_text(m.title),
      description: read_text(m.description),
      rationale: read_text(m.rationale),
    })),
  };
}

export function read_session_plan(value: unknown): SessionPlan {
  const f = fields_of(value);
  return {
    goal: read_text(f.goal),
    steps: read_object_list(f.steps, (s) => ({
      title: read_text(s.title),
      description: read_text(s.description),
      estimated_bucket: read_text(s.estimated_bucket),
    })),
    files_likely_to_touch: read_text_list(f.files_likely_to_touch),
    risks: read_text_list(f.risks),
    total_estimated_minutes: read_number(f.total_estimated_minutes),
    total_estimated_reasoning: read_text(f.total_estimated_reasoning),
    claude_code_prompt: read_text(f.claude_code_prompt),
  };
}

function read_section(value: unknown): WeeklyBriefSectionPayload | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const f = value as Fields;
  return { project_names: read_text_list(f.project_names), note: read_text(f.note) };
}

export function read_weekly_brief_payload(value: unknown): WeeklyBriefPayload {
  const f = fields_of(value);
  return {
    highlights: read_text_list(f.highlights),
    momentum: read_section(f.momentum),
    stalling: read_section(f.stalling),
    focus_this_week: read_section(f.focus_this_week),
    consider_pausing: read_section(f.consider_pausing),
    cross_project_pattern: read_text(f.cross_project_pattern),
    markdown: read_text(f.markdown),
  };
}

export function read_break_down(value: unknown): BreakDownPayload {
  return {
    subtasks: read_object_list(fields_of(value).subtasks, (s) => ({
      title: read_text(s.title),
      description: read_text(s.description),
      estimated_bucket: read_text(s.estimated_bucket),
      priority: read_text(s.priority),
    })),
  };
}

/** Whole minutes of a finite, non-negative number; null for anything else. */
export function read_minutes(value: unknown): number | null {
  const number = read_number(value);
  if (number === null) return null;
  const minutes = Math.round(number);
  return minutes >= 0 && Number.isSafeInteger(minutes) ? minutes : null;
}

export function read_task_estimate(value: unknown): TaskEstimate {
  const f = fields_of(value);
  return {
    estimated_bucket: read_text(f.estimated_bucket),
    estimated_minutes: read_minutes(f.estimated_minutes),
    confidence: read_text(f.confidence),
    reasoning: read_text(f.reasoning),
  };
}

export function read_onboarding_draft(value: unknown): OnboardingDraft {
  const f = fields_of(value);
  return {
    summary: read_text(f.summary),
    tech_stack: read_text(f.tech_stack),
    apparent_state: read_text(f.apparent_state),
    candidate_tasks: read_object_list(f.candidate_tasks, (t) => ({
      title: read_text(t.title),
      description: read_text(t.description),
      estimated_bucket: read_text(t.estimated_bucket),
      priority: read_text(t.priority),
      rationale: read_text(t.rationale),
    })),
    questions: read_text_list(f.questions),
  };
}

/** The length of a list field as the activity entries count it: 0 when it is no list. */
export function list_length(value: unknown): number {
  return Array.isArray(value) ? value.length : 0;
}

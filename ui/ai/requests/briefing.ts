import { insert_activity, list_activity } from "../../data/activity";
import { insert_briefing } from "../../data/briefings";
import { set_live_url_if_empty } from "../../data/projects";
import { get_calibration, type CalibrationSummary } from "../../data/stats";
import type { ActivityLogRecord, ProjectRecord, TaskRecord } from "../../data/records";
import { scan_project, type ProjectScan } from "../../bridge/commands/scanner";
import { count_of } from "../../kit/words";
import { CLAUDE_MODELS } from "../gateway";
import { BRIEFING_PROMPT, SESSION_PLAN_PROMPT } from "../prompts";
import {
  list_length,
  read_briefing_payload,
  read_session_plan,
  type BriefingPayload,
  type SessionPlan,
} from "../payloads";
import { check_briefing_reply, check_session_plan_reply } from "../reply_checks";
import { ask_claude_for_object, or_fallback } from "./ask";
import {
  bucket_label,
  code_point_length,
  cut_code_points,
  find_live_url_in_scan,
  format_activity_lines,
  format_open_task_line,
  format_project_lines,
  format_scan_for_prompt,
  is_present,
  ratio_text,
  text_of,
} from "./text";

// The project briefing and the session plan: the two requests that read a project's
// scan, tasks, activity and calibration.

const OPEN_TASK_LINES = 25;

export function build_briefing_message(
  project: ProjectRecord,
  scan: ProjectScan,
  activity: ActivityLogRecord[],
  open_tasks: TaskRecord[],
  done_tasks: TaskRecord[],
  calibration: CalibrationSummary | null,
): string {
  const lines = [
    "Project metadata:",
    ...format_project_lines(project),
    "",
    "## Code scan",
    format_scan_for_prompt(scan),
    "",
    "## Recent activity log (manual notes + git events, AI events filtered out)",
    ...format_activity_lines(activity, 25),
  ];
  if (open_tasks.length > 0) {
    lines.push("", `## Open tasks (${open_tasks.length})`, ...open_tasks.slice(0, OPEN_TASK_LINES).map(format_open_task_line));
    if (open_tasks.length > OPEN_TASK_LINES) lines.push(`(${open_tasks.length - OPEN_TASK_LINES} more truncated.)`);
  } else {
    lines.push("", "## Open tasks: none");
  }
  if (done_tasks.length > 0) {
    lines.push(
      "",
      `## Recently completed tasks (${done_tasks.length})`,
      ...done_tasks.slice(0, 15).map((task) => `- ${text_of(task.title)}`),
    );
  }
  if (calibration && calibration.sample_size > 0) {
    lines.push("", `## User's estimate-vs-actual calibration (${calibration.scope}, n=${calibration.sample_size})`);
    for (const entry of calibration.per_bucket ?? []) {
      lines.push(
        `- ${bucket_label(entry.bucket)}: median ${text_of(entry.median_minutes)}m, ratio ${ratio_text(entry.ratio_actual_vs_bucket_midpoint)}x bucket midpoint (n=${text_of(entry.sample_size)})`,
      );
    }
  }
  return lines.join("\n");
}

export interface GeneratedBriefing {
  scan: ProjectScan;
  payload: BriefingPayload;
  id: number;
  scanCommitHash: string | null;
}

export interface BriefingRequestOptions {
  /** Once aborted before the answer is kept, the request rejects at once with the signal's
   * reason; a reply that arrives later is dropped: nothing is stored or logged from it. */
  signal?: AbortSignal;
  /** Called right before the checked briefing is stored: from then on the signal is ignored. */
  on_saving?: () => void;
}

/** Asks for a briefing, stores it, and fills an empty live address from package.json. */
export function generate_briefing(
  project: ProjectRecord,
  open_tasks: TaskRecord[],
  done_tasks: TaskRecord[],
  options: BriefingRequestOptions = {},
): Promise<GeneratedBriefing> {
  const { signal } = options;
  let saving = false;
  const asked = ask_and_store(project, open_tasks, done_tasks, signal, () => {
    saving = true;
    options.on_saving?.();
  });
  if (!signal) return asked;
  return new Promise((resolve, reject) => {
    const stop = () => {
      if (!saving) reject(signal.reason);
    };
    if (signal.aborted) stop();
    else signal.addEventListener("abort", stop, { once: true });
    asked.then(resolve, reject).finally(() => signal.removeEventListener("abort", stop));
  });
}

async function ask_and_store(
  project: ProjectRecord,
  open_tasks: TaskRecord[],
  done_tasks: TaskRecord[],
  signal: AbortSignal | undefined,
  on_saving: () => void,
): Promise<GeneratedBriefing> {
  const [scan, calibration, activity] = await Promise.all([
    scan_project(project.path),
    or_fallback(get_calibration(project.id), null),
    or_fallback(list_activity(project.id, 30), []),
  ]);
  signal?.throwIfAborted();
  const { reply, payload } = await ask_claude_for_object(
    build_briefing_message(project, scan, activity, open_tasks, done_tasks, calibration),
    { system: BRIEFING_PROMPT, model: CLAUDE_MODELS.opus, maxTokens: 3072 },
  );
  // A reply of the wrong shape never replaces the last good briefing.
  check_briefing_reply(payload);
  // Checked and announced in the same step as the write begins: a cancel either comes
  // before it, and nothing is stored, or is no longer offered.
  signal?.throwIfAborted();
  on_saving();
  const scanCommitHash = is_present(scan.recent_commits?.[0]?.hash) ? scan.recent_commits[0].hash : null;
  const id = await insert_briefing({ projectId: project.id, payload, model: reply.model, scanCommitHash });
  await insert_activity(
    project.id,
    "ai",
    `Generated project briefing — phase: ${text_of(payload.detected_phase)} (${text_of(payload.detected_phase_confidence)}), ${count_of(list_length(payload.next_moves), "next move")}`,
  );
  if (!is_present(project.live_url)) await fill_live_url(project, scan);
  return { scan, payload: read_briefing_payload(payload), id, scanCommitHash };
}

async function fill_live_url(project: ProjectRecord, scan: ProjectScan): Promise<void> {
  try {
    const url = find_live_url_in_scan(scan);
    if (url === null) return;
    if (await set_live_url_if_empty(project.id, url)) {
      await insert_activity(project.id, "ai", `Auto-detected live URL from package.json: ${url}`);
    }
  } catch {
    // The address is a convenience; the briefing is already stored.
  }
}

export function build_session_plan_message(
  project: ProjectRecord,
  intent: string,
  briefing: BriefingPayload | null,
  scan: ProjectScan,
  open_tasks: TaskRecord[],
  done_tasks: TaskRecord[],
  activity: ActivityLogRecord[],
  calibration: CalibrationSummary | null,
): string {
  const lines = ["## User's intent for this session", text_of(intent).trim(), "", "## Project metadata", ...format_project_lines(project)];
  if (briefing) {
    const saved = read_briefing_payload(briefing);
    lines.push(
      "",
      "## Saved project briefing (may be outdated; fresh observations take precedence)",
      `Phase (detected): ${saved.detected_phase} (${saved.detected_phase_confidence})`,
      `Phase reasoning: ${saved.detected_phase_reasoning}`,
      "",
      "Built so far:",
      ...saved.what_youve_built.map((item) => `- ${item}`),
      "",
      "Remaining:",
      ...saved.whats_remaining.map((item) => `- ${item}`),
    );
  }
  lines.push("", "## Code scan", format_scan_for_prompt(scan));
  if (open_tasks.length > 0) {
    lines.push("", `## Open tasks (${open_tasks.length})`, ...open_tasks.slice(0, OPEN_TASK_LINES).map(format_open_task_line));
  }
  if (done_tasks.length > 0) {
    lines.push("", "## Recently completed", ...done_tasks.slice(0, 10).map((task) => `- ${text_of(task.title)}`));
  }
  lines.push(
    "",
    "## Recent activity log (manual notes + git events, AI events filtered out)",
    ...format_activity_lines(activity, 15),
  );
  if (calibration && calibration.sample_size > 0) {
    lines.push("", `## Estimate-vs-actual calibration (${calibration.scope}, n=${calibration.sample_size})`);
    for (const entry of calibration.per_bucket ?? []) {
      lines.push(
        `- ${bucket_label(entry.bucket)}: median ${text_of(entry.median_minutes)}m, ratio ${text_of(entry.ratio_actual_vs_bucket_midpoint)}x`,
      );
    }
  }
  return lines.join("\n");
}

/** The intent as the activity entry quotes it: over 60 characters, its first 57 and "…". */
export function intent_for_activity(intent: string): string {
  const text = text_of(intent);
  return code_point_length(text) > 60 ? `${cut_code_points(text, 57)}…` : text;
}

/** A plan for the next working session; it is not stored. */
export async function plan_session(
  project: ProjectRecord,
  intent: string,
  briefing: BriefingPayload | null,
  open_tasks: TaskRecord[],
  done_tasks: TaskRecord[],
): Promise<SessionPlan> {
  const [scan, calibration, activity] = await Promise.all([
    scan_project(project.path),
    or_fallback(get_calibration(project.id), null),
    or_fallback(list_activity(project.id, 20), []),
  ]);
  const { payload } = await ask_claude_for_object(
    build_session_plan_message(project, intent, briefing, scan, open_tasks, done_tasks, activity, calibration),
    { system: SESSION_PLAN_PROMPT, model: CLAUDE_MODELS.haiku, maxTokens: 2048 },
  );
  check_session_plan_reply(payload);
  await insert_activity(
    project.id,
    "ai",
    `Planned next session — "${intent_for_activity(intent)}" (${count_of(list_length(payload.steps), "step")})`,
  );
  return read_session_plan(payload);
}

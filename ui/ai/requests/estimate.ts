import { get_calibration, type CalibrationSummary } from "../../data/stats";
import type { ProjectRecord, TaskRecord } from "../../data/records";
import { CLAUDE_MODELS } from "../gateway";
import { ESTIMATE_PROMPT } from "../prompts";
import { read_task_estimate, type TaskEstimate } from "../payloads";
import { check_estimate_reply } from "../reply_checks";
import { ask_claude_for_object, or_fallback } from "./ask";
import { format_calibration_for_estimate, format_project_lines, format_task_lines } from "./text";

export function build_estimate_message(
  project: ProjectRecord,
  task: TaskRecord,
  calibration: CalibrationSummary | null,
): string {
  const lines = ["Project context:", ...format_project_lines(project), "", "Estimate this task:", ...format_task_lines(task)];
  const paragraph = format_calibration_for_estimate(calibration);
  if (paragraph !== null) lines.push("", paragraph);
  return lines.join("\n");
}

/** The model's time estimate for a task, refused unless it names one of the five buckets;
 * minutes are whole or null. Nothing is logged here: the log records the estimate once it
 * is applied (see apply_estimate). */
export async function estimate_task(project: ProjectRecord, task: TaskRecord): Promise<TaskEstimate> {
  const calibration = await or_fallback(get_calibration(project.id), null);
  const { payload } = await ask_claude_for_object(build_estimate_message(project, task, calibration), {
    system: ESTIMATE_PROMPT,
    model: CLAUDE_MODELS.haiku,
    maxTokens: 512,
  });
  check_estimate_reply(payload);
  return read_task_estimate(payload);
}

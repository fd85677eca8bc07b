import { insert_activity } from "../../data/activity";
import type { ProjectRecord, TaskRecord } from "../../data/records";
import type { ProjectScan } from "../../bridge/commands/scanner";
import { CLAUDE_MODELS } from "../gateway";
import { BREAK_DOWN_PROMPT } from "../prompts";
import { list_length, read_break_down, type BreakDownPayload } from "../payloads";
import { check_break_down_reply } from "../reply_checks";
import { ask_claude_for_object } from "./ask";
import { format_project_lines, format_scan_for_prompt, format_task_lines, text_of } from "./text";
import { count_of } from "../../kit/words";

export function build_break_down_message(project: ProjectRecord, task: TaskRecord, scan?: ProjectScan | null): string {
  const lines = ["Project context:", ...format_project_lines(project), "", "Task to break down:", ...format_task_lines(task)];
  if (scan) lines.push("", format_scan_for_prompt(scan));
  return lines.join("\n");
}

/** Subtasks the model suggests for a task. */
export async function suggest_subtasks(
  project: ProjectRecord,
  task: TaskRecord,
  scan?: ProjectScan | null,
): Promise<BreakDownPayload> {
  const { payload } = await ask_claude_for_object(build_break_down_message(project, task, scan), {
    system: BREAK_DOWN_PROMPT,
    model: CLAUDE_MODELS.opus,
    maxTokens: 2048,
  });
  check_break_down_reply(payload);
  await insert_activity(project.id, "ai", `Generated ${count_of(list_length(payload.subtasks), "subtask")} for "${text_of(task.title)}"`);
  return read_break_down(payload);
}

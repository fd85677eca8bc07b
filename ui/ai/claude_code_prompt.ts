import type { ProjectRecord, TaskRecord } from "../data/records";
import { bucket_label, is_present, text_of } from "./requests/text";

// The ready-made prompt for a coding assistant about one task. Nothing is sent anywhere:
// the user edits it and pastes it where they work.

export function build_claude_code_prompt(project: ProjectRecord, task: TaskRecord, subtasks: TaskRecord[]): string {
  const lines = [
    `You're helping me work on "${text_of(project.name)}" — a ${text_of(project.type)} project, currently in the ${text_of(project.phase)} phase.`,
  ];
  if (is_present(project.one_liner)) lines.push("", project.one_liner);
  if (is_present(project.north_star) || is_present(project.current_focus)) {
    lines.push("");
    if (is_present(project.north_star)) lines.push(`North Star: ${project.north_star}`);
    if (is_present(project.current_focus)) lines.push(`Current focus: ${project.current_focus}`);
  }
  lines.push("", `Project path: ${text_of(project.path)}`);
  if (is_present(project.repo_url)) lines.push(`Repo: ${project.repo_url}`);
  lines.push("", "## Task", `**${text_of(task.title)}**`);
  if (is_present(task.description)) lines.push("", task.description);
  const meta = [`Priority: ${text_of(task.priority)}`];
  if (is_present(task.estimated_bucket)) meta.push(`Estimated effort: ${bucket_label(task.estimated_bucket)}`);
  if (is_present(task.due_date)) meta.push(`Due: ${task.due_date}`);
  lines.push("", meta.join(" · "));
  if (subtasks.length > 0) {
    lines.push("", "## Subtasks already broken out");
    for (const subtask of subtasks) {
      lines.push(`- [${subtask.status === "done" ? "x" : " "}] ${text_of(subtask.title)}`);
      if (is_present(subtask.description)) lines.push(`  ${subtask.description.replace(/\n/g, "\n  ")}`);
    }
  }
  lines.push(
    "",
    "## Done when",
    "<!-- Fill in the success criteria for this task. -->",
    "",
    "## Constraints / things to be careful about",
    "<!-- Anything load-bearing the agent needs to know? Existing patterns to match, files to avoid touching, libraries already in use. -->",
    "",
    `Start by reading the relevant files at ${text_of(project.path)}, ask me clarifying questions if needed, then propose your plan before writing code.`,
  );
  return lines.join("\n");
}

import { insert_activity } from "../../data/activity";
import type { ProjectRecord } from "../../data/records";
import { scan_project, type ProjectScan } from "../../bridge/commands/scanner";
import { CLAUDE_MODELS } from "../gateway";
import { ONBOARDING_ANALYSIS_PROMPT, PROJECTBASE_WRITER_PROMPT } from "../prompts";
import { list_length, read_onboarding_draft, type OnboardingDraft } from "../payloads";
import { ask_claude, ask_claude_for_object } from "./ask";
import { find_live_url_in_scan, format_project_lines, format_scan_for_prompt, text_of } from "./text";
import { count_of } from "../../kit/words";

// The onboarding wizard's two requests and the live-address lookup of a new project.

export interface OnboardingAnswer {
  question: string;
  answer: string;
}

export function build_onboarding_message(project: ProjectRecord, scan: ProjectScan): string {
  return ["Project metadata:", ...format_project_lines(project), "", format_scan_for_prompt(scan)].join("\n");
}

/** Scans the folder and has the model draft a first analysis. */
export async function analyze_for_onboarding(
  project: ProjectRecord,
): Promise<{ scan: ProjectScan; draft: OnboardingDraft }> {
  const scan = await scan_project(project.path);
  const { payload } = await ask_claude_for_object(build_onboarding_message(project, scan), {
    system: ONBOARDING_ANALYSIS_PROMPT,
    model: CLAUDE_MODELS.opus,
    maxTokens: 4096,
  });
  await insert_activity(
    project.id,
    "ai",
    `Onboarded project from code scan — ${count_of(list_length(payload.candidate_tasks), "candidate task")}, ${count_of(list_length(payload.questions), "question")}`,
  );
  return { scan, draft: read_onboarding_draft(payload) };
}

export function build_projectbase_message(
  project: ProjectRecord,
  scan: ProjectScan,
  draft: OnboardingDraft,
  answers: OnboardingAnswer[],
): string {
  const lines = [
    "Project metadata:",
    ...format_project_lines(project),
    "",
    format_scan_for_prompt(scan),
    "",
    "## Code-derived draft (your earlier output)",
    `Summary: ${text_of(draft.summary)}`,
    `Tech stack: ${text_of(draft.tech_stack)}`,
    `Apparent state: ${text_of(draft.apparent_state)}`,
    "",
    "## User's answers to the questions you asked",
  ];
  for (const answer of answers) lines.push(`Q: ${text_of(answer.question)}`, `A: ${text_of(answer.answer)}`);
  return lines.join("\n");
}

/** The .projectbase.md text the model writes from the draft and the answers, trimmed. */
export async function generate_projectbase(
  project: ProjectRecord,
  scan: ProjectScan,
  draft: OnboardingDraft,
  answers: OnboardingAnswer[],
): Promise<string> {
  const reply = await ask_claude(build_projectbase_message(project, scan, draft, answers), {
    system: PROJECTBASE_WRITER_PROMPT,
    model: CLAUDE_MODELS.opus,
    maxTokens: 3072,
  });
  await insert_activity(project.id, "ai", `Generated .projectbase.md from code scan + ${count_of(answers.length, "answer")}`);
  return reply.text.trim();
}

/** The project's website from its package.json manifests; no AI request. */
export async function detect_live_url(path: string): Promise<string | null> {
  return find_live_url_in_scan(await scan_project(path));
}

import { insert_activity, list_activity } from "../../data/activity";
import { get_latest_briefing, insert_weekly_brief, type StoredBriefing } from "../../data/briefings";
import { list_projects } from "../../data/projects";
import { get_project_stats, type ProjectStats } from "../../data/stats";
import type { ActivityLogRecord, ProjectRecord } from "../../data/records";
import { fetch_project_snapshot, type ProjectSnapshot } from "../../bridge/commands/activity";
import { build_system_text, CLAUDE_MODELS } from "../gateway";
import { error_text } from "../../kit/format";
import { count_of, end_sentence } from "../../kit/words";
import { WEEKLY_BRIEF_PROMPT } from "../prompts";
import { read_briefing_payload, read_weekly_brief_payload, type WeeklyBriefPayload } from "../payloads";
import { check_weekly_brief_reply } from "../reply_checks";
import { ask_claude_for_object } from "./ask";
import { is_present, text_of } from "./text";

// The weekly brief: one request across every project. It keeps its full format whenever
// the request fits the core's size limit; otherwise each project gets an equal share of
// the bytes left, an over-share project's snapshot is cut (oldest files first, commits to
// five) and says so, then summarised as counts, and as a last resort its block is cut.
// It never sends a request the core would refuse as too large.

/** The core's limit on the bytes of message and system text of one request. */
export const REQUEST_BYTE_LIMIT = 512_000;

export const NO_PROJECTS_MESSAGE = "Add at least one project before generating a weekly brief.";
export const TOO_LARGE_MESSAGE = "This request is too large. Reduce the selected project context.";

/** What one project contributes, gathered before the message is written. */
export interface WeeklyProjectInput {
  project: ProjectRecord;
  snapshot: { ok: true; snapshot: ProjectSnapshot } | { ok: false; error: string };
  stats: ProjectStats | null;
  briefing: StoredBriefing | null;
  activity: ActivityLogRecord[];
}

/** UTF-8 bytes of a text, counted without encoding it. */
export function utf8_bytes(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}

/** The longest start of a text, whole characters only, of at most `limit` UTF-8 bytes. */
export function cut_utf8_bytes(text: string, limit: number): string {
  if (limit <= 0) return "";
  let bytes = 0;
  let end = 0;
  for (const char of text) {
    const size = utf8_bytes(char);
    if (bytes + size > limit) break;
    bytes += size;
    end += char.length;
  }
  return text.slice(0, end);
}

function iso_time(ms: number): string {
  const date = new Date(ms);
  return Number.isFinite(date.getTime()) ? date.toISOString() : text_of(ms);
}

function head_lines(project: ProjectRecord): string[] {
  const lines = [`### ${text_of(project.name)}`, `Type: ${text_of(project.type)} · Phase: ${text_of(project.phase)}`];
  if (is_present(project.one_liner)) lines.push(`One-liner: ${project.one_liner}`);
  if (is_present(project.north_star)) lines.push(`North Star: ${project.north_star}`);
  if (is_present(project.current_focus)) lines.push(`Current focus: ${project.current_focus}`);
  if (is_present(project.last_opened_at)) lines.push(`Last opened: ${project.last_opened_at}`);
  return lines;
}

export function format_stats_lines(stats: ProjectStats): string[] {
  const parts = [`${stats.open_tasks} open`];
  if (stats.blocked_tasks > 0) parts.push(`${stats.blocked_tasks} blocked`);
  parts.push(`${stats.done_tasks} done`);
  if (stats.estimated_minutes_remaining > 0) parts.push(`~${Math.round(stats.estimated_minutes_remaining / 60)}h remaining estimated`);
  const lines = [`Tasks: ${parts.join(" · ")}`];
  if (stats.active_days > 0) {
    lines.push(`Recent pace: ${count_of(stats.active_days, "active day")} in last 14d, ~${stats.recent_minutes_per_day} min/active-day`);
  } else {
    lines.push("Timer records: no time logged in the last 14 days. This does NOT mean no work was done.");
  }
  return lines;
}

function briefing_lines(briefing: StoredBriefing): string[] {
  const payload = read_briefing_payload(briefing.payload);
  const lines = [
    `Briefing (${text_of(briefing.generated_at)}): detected_phase=${payload.detected_phase} (${payload.detected_phase_confidence}).`,
  ];
  if (payload.what_youve_built.length > 0) lines.push(`Built: ${payload.what_youve_built.slice(0, 3).join("; ")}`);
  if (payload.whats_remaining.length > 0) lines.push(`Remaining: ${payload.whats_remaining.slice(0, 3).join("; ")}`);
  return lines;
}

function note_lines(activity: ActivityLogRecord[]): string[] {
  const notes = activity.filter((entry) => entry.source === "manual").slice(0, 3);
  if (notes.length === 0) return [];
  return [
    "Recent user notes:",
    ...notes.map((note) => `  - ${text_of(note.timestamp).slice(0, 10)}: ${text_of(note.content)}`),
  ];
}

function tail_lines(input: WeeklyProjectInput): string[] {
  return [
    ...(input.stats ? format_stats_lines(input.stats) : []),
    ...(input.briefing ? briefing_lines(input.briefing) : []),
    ...note_lines(input.activity),
  ];
}

function observation_line(snapshot: ProjectSnapshot): string {
  return `Local observations checked ${iso_time(snapshot.checked_at_ms)}: ${JSON.stringify(snapshot)}`;
}

function block_text(head: string[], observations: string[], tail: string[]): string {
  return [...head, ...observations, ...tail].join("\n");
}

/** The block exactly as the full format writes it. */
export function format_project_block(input: WeeklyProjectInput): string {
  const observations = input.snapshot.ok
    ? [observation_line(input.snapshot.snapshot)]
    : [`Local activity UNKNOWN: ${end_sentence(input.snapshot.error)} Do not infer inactivity.`];
  return block_text(head_lines(input.project), observations, tail_lines(input));
}

const COMMITS_KEPT_WHEN_CUT = 5;

function cut_snapshot(snapshot: ProjectSnapshot, files: number): ProjectSnapshot {
  const git = snapshot.git
    ? { ...snapshot.git, recent_commits: (snapshot.git.recent_commits ?? []).slice(0, COMMITS_KEPT_WHEN_CUT) }
    : snapshot.git;
  return { ...snapshot, files: (snapshot.files ?? []).slice(0, files), git };
}

function cut_statement(snapshot: ProjectSnapshot, cut: ProjectSnapshot): string {
  const files = snapshot.files?.length ?? 0;
  const commits = snapshot.git?.recent_commits?.length ?? 0;
  return (
    `(Observations shortened to fit the request: ${cut.files.length} of ${files} files and ` +
    `${cut.git?.recent_commits?.length ?? 0} of ${commits} recent commits are listed; the oldest were left out.)`
  );
}

function counts_line(snapshot: ProjectSnapshot): string {
  const git = snapshot.git;
  const parts = [
    `${snapshot.files?.length ?? 0} recently changed files`,
    `${git?.uncommitted_changes_count ?? 0} uncommitted changes`,
    `${git?.recent_commits?.length ?? 0} recent commits`,
  ];
  if (git?.is_repo && is_present(git.last_commit_date)) parts.push(`last commit ${git.last_commit_date}`);
  if (snapshot.truncated) parts.push("file check incomplete");
  return (
    `Local observations checked ${iso_time(snapshot.checked_at_ms)} (summary only, to fit the request): ` +
    `${parts.join(", ")}.`
  );
}

const BLOCK_CUT_MARK = "\n(The rest of this project's details were left out to fit the request.)";

/** The project's block in at most `limit` bytes, cutting in the order described above. */
export function fit_project_block(input: WeeklyProjectInput, limit: number): string {
  const full = format_project_block(input);
  if (utf8_bytes(full) <= limit) return full;
  const head = head_lines(input.project);
  const tail = tail_lines(input);

  if (input.snapshot.ok) {
    const snapshot = input.snapshot.snapshot;
    const with_files = (count: number) => {
      const cut = cut_snapshot(snapshot, count);
      return block_text(head, [observation_line(cut), cut_statement(snapshot, cut)], tail);
    };
    // The most files that fit: the block grows with every file kept.
    let low = 0;
    let high = snapshot.files?.length ?? 0;
    if (utf8_bytes(with_files(0)) <= limit) {
      while (low < high) {
        const middle = Math.ceil((low + high) / 2);
        if (utf8_bytes(with_files(middle)) <= limit) low = middle;
        else high = middle - 1;
      }
      return with_files(low);
    }
    const counted = block_text(head, [counts_line(snapshot)], tail);
    if (utf8_bytes(counted) <= limit) return counted;
    return cut_block(counted, limit);
  }
  return cut_block(full, limit);
}

function cut_block(text: string, limit: number): string {
  const mark = utf8_bytes(BLOCK_CUT_MARK);
  if (limit <= mark) return cut_utf8_bytes(text, limit);
  return cut_utf8_bytes(text, limit - mark) + BLOCK_CUT_MARK;
}

function portfolio_heading(count: number): string {
  return `# Portfolio of ${count_of(count, "project")}`;
}

function join_message(heading: string, blocks: string[]): string {
  return [heading, "", ...blocks].join("\n\n");
}

/** Shares `budget` bytes among blocks of the given sizes: blocks that fit an equal share
 * keep their size, and what they leave is shared equally among the others. */
export function share_bytes(sizes: number[], budget: number): number[] {
  const shares = sizes.slice();
  const order = sizes.map((_, index) => index).sort((a, b) => sizes[a] - sizes[b]);
  let remaining = Math.max(0, budget);
  let left = sizes.length;
  for (const index of order) {
    const share = Math.floor(remaining / left);
    shares[index] = Math.min(sizes[index], share);
    remaining -= shares[index];
    left--;
  }
  return shares;
}

/** The weekly request's user message, within the core's limit together with the system text. */
export function build_weekly_brief_message(inputs: WeeklyProjectInput[], system_text: string): string {
  const heading = portfolio_heading(inputs.length);
  const blocks = inputs.map(format_project_block);
  const limit = REQUEST_BYTE_LIMIT - utf8_bytes(system_text);
  const full = join_message(heading, blocks);
  if (utf8_bytes(full) <= limit) return full;

  const overhead = utf8_bytes(join_message(heading, inputs.map(() => "")));
  const shares = share_bytes(blocks.map(utf8_bytes), limit - overhead);
  const message = join_message(
    heading,
    inputs.map((input, index) => fit_project_block(input, shares[index])),
  );
  if (utf8_bytes(message) > limit) throw new Error(TOO_LARGE_MESSAGE);
  return message;
}

async function gather(project: ProjectRecord): Promise<WeeklyProjectInput> {
  let snapshot: WeeklyProjectInput["snapshot"];
  try {
    snapshot = { ok: true, snapshot: await fetch_project_snapshot(project.path) };
  } catch (reason) {
    snapshot = { ok: false, error: error_text(reason) };
  }
  const stats = await get_project_stats(project.id).catch(() => null);
  const briefing = await get_latest_briefing(project.id).catch(() => null);
  const activity = await list_activity(project.id, 30).catch(() => [] as ActivityLogRecord[]);
  return { project, snapshot, stats, briefing, activity };
}

export interface GeneratedWeeklyBrief {
  payload: WeeklyBriefPayload;
  id: number;
  project_count: number;
}

/** Asks for the portfolio read across every project and stores it. */
export async function generate_weekly_brief(): Promise<GeneratedWeeklyBrief> {
  const projects = await list_projects();
  if (projects.length === 0) throw new Error(NO_PROJECTS_MESSAGE);
  const inputs: WeeklyProjectInput[] = [];
  for (const project of projects) inputs.push(await gather(project));

  const message = build_weekly_brief_message(inputs, build_system_text(WEEKLY_BRIEF_PROMPT));
  const { reply, payload } = await ask_claude_for_object(message, {
    system: WEEKLY_BRIEF_PROMPT,
    model: CLAUDE_MODELS.opus,
    maxTokens: 3072,
  });
  // A reply of the wrong shape never replaces the last good brief.
  check_weekly_brief_reply(payload);
  const count = projects.length;
  const id = await insert_weekly_brief({ payload, model: reply.model, projectCount: count });
  for (const project of projects) {
    await insert_activity(project.id, "ai", `Included in weekly brief covering ${count_of(count, "project")}`).catch(() => undefined);
  }
  return { payload: read_weekly_brief_payload(payload), id, project_count: count };
}

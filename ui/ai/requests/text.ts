import type { ActivityLogRecord, ProjectRecord, TaskRecord } from "../../data/records";
import type { ProjectScan } from "../../bridge/commands/scanner";
import { BUCKET_LABELS, type EstimateBucket } from "../../kit/vocabulary";
import { normalize_url } from "../../bridge/links";
import type { CalibrationSummary } from "../../data/stats";

// The text builders every AI request shares: project, task, activity and scan lines in
// fixed formats. They are pure and never write "undefined" or "null" for a missing value.

/** A stored value as prompt text: strings as they are, numbers written out, anything else empty. */
export function text_of(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

/** A value counts as present when it is a non-empty string. */
export function is_present(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

/** The number of characters (code points) of a text. */
export function code_point_length(text: string): number {
  return Array.from(text).length;
}

/** The first `limit` characters (code points) of a text, so no emoji is ever split. */
export function cut_code_points(text: string, limit: number): string {
  if (limit <= 0) return "";
  let end = 0;
  let count = 0;
  for (const char of text) {
    if (count === limit) return text.slice(0, end);
    end += char.length;
    count++;
  }
  return text;
}

/** The label of an estimate bucket, or the identifier itself when it is not one. */
export function bucket_label(bucket: unknown): string {
  const key = text_of(bucket);
  return Object.hasOwn(BUCKET_LABELS, key) ? BUCKET_LABELS[key as EstimateBucket] : key;
}

export function format_project_lines(project: ProjectRecord): string[] {
  const lines = [
    `Project name: ${text_of(project.name)}`,
    `Type: ${text_of(project.type)}`,
    `Phase: ${text_of(project.phase)}`,
  ];
  if (is_present(project.one_liner)) lines.push(`One-liner: ${project.one_liner}`);
  if (is_present(project.north_star)) lines.push(`North Star: ${project.north_star}`);
  if (is_present(project.current_focus)) lines.push(`Current focus: ${project.current_focus}`);
  return lines;
}

export function format_task_lines(task: TaskRecord): string[] {
  const lines = [`Task title: ${text_of(task.title)}`];
  if (is_present(task.description)) lines.push(`Description: ${task.description}`);
  if (is_present(task.priority)) lines.push(`Priority: ${task.priority}`);
  if (is_present(task.estimated_bucket)) lines.push(`Existing estimate: ${task.estimated_bucket}`);
  return lines;
}

/** One line per entry that is not from the AI, newest first, at most `limit`. */
export function format_activity_lines(entries: ActivityLogRecord[], limit = 20): string[] {
  const kept = entries.filter((entry) => entry.source !== "ai").slice(0, Math.max(0, limit));
  if (kept.length === 0) return ["(no recent non-AI activity entries)"];
  return kept.map(
    (entry) => `- [${text_of(entry.source)}] ${text_of(entry.timestamp).slice(0, 10)}: ${text_of(entry.content)}`,
  );
}

/** A task line of the briefing and session-plan requests: priority, title, bucket label. */
export function format_open_task_line(task: TaskRecord): string {
  const estimate = is_present(task.estimated_bucket) ? ` — ${bucket_label(task.estimated_bucket)}` : "";
  return `- [${text_of(task.priority)}] ${text_of(task.title)}${estimate}`;
}

const FENCE = "```";

export function format_scan_for_prompt(scan: ProjectScan): string {
  const lines = [`# Code scan for ${text_of(scan.path)}`, `Total files: ${text_of(scan.total_files)}.`];
  if (scan.truncated) lines.push("(scan payload was truncated to fit context budget)");

  // A stable sort keeps the scan's own order among equal counts.
  const mix = Object.entries(scan.file_counts ?? {})
    .filter(([extension]) => extension !== "(none)")
    .sort((a, b) => b[1] - a[1])
    .slice(0, 12)
    .map(([extension, count]) => `${extension}:${count}`);
  if (mix.length > 0) lines.push(`File mix (top 12 by extension): ${mix.join(", ")}`);

  if (scan.readme) {
    const flag = scan.readme.truncated ? ", truncated" : "";
    lines.push("", `## README (${text_of(scan.readme.name)}${flag})`, FENCE, text_of(scan.readme.content), FENCE);
  }

  const manifests = scan.manifests ?? [];
  if (manifests.length > 0) {
    lines.push("", "## Manifests");
    for (const manifest of manifests) {
      const flag = manifest.truncated ? " (truncated)" : "";
      lines.push(`### ${text_of(manifest.name)}${flag}`, FENCE, text_of(manifest.content), FENCE);
    }
  }

  const folders = scan.folder_structure ?? [];
  if (folders.length > 0) {
    const top_dirs = folders.filter((entry) => entry.depth === 1 && entry.kind === "dir").map((entry) => entry.path);
    const top_files = folders.filter((entry) => entry.depth === 1 && entry.kind === "file").map((entry) => entry.path);
    const sub_dirs = folders.filter((entry) => entry.depth === 2 && entry.kind === "dir").map((entry) => entry.path);
    lines.push("", "## Folder structure (2 levels)", `Top-level dirs: ${top_dirs.join(", ")}`);
    if (top_files.length > 0) lines.push(`Top-level files: ${top_files.slice(0, 30).join(", ")}`);
    if (sub_dirs.length > 0) lines.push(`Notable subdirs: ${sub_dirs.slice(0, 60).join(", ")}`);
  }

  const commits = scan.recent_commits ?? [];
  if (commits.length > 0) {
    lines.push("", `## Recent commits (${commits.length})`);
    for (const commit of commits) {
      lines.push(`- ${text_of(commit.short_hash)} ${text_of(commit.date)} — ${text_of(commit.message)}`);
    }
  }

  const todos = scan.todos ?? [];
  if (todos.length > 0) {
    lines.push("", `## TODO/FIXME/HACK/XXX hits (${todos.length})`);
    for (const todo of todos) {
      lines.push(`- ${text_of(todo.file)}:${text_of(todo.line)} [${text_of(todo.kind)}] ${text_of(todo.text)}`);
    }
  }
  return lines.join("\n");
}

const WEB_SCHEME = /^https?:\/\//i;

/** The first package.json homepage that is an http(s) address, made safe; else null. */
export function find_live_url_in_scan(scan: ProjectScan): string | null {
  for (const manifest of scan.manifests ?? []) {
    if (!text_of(manifest.name).toLowerCase().endsWith("package.json")) continue;
    let parsed: unknown;
    try {
      parsed = JSON.parse(manifest.content);
    } catch {
      // A manifest cut short by the scan's size cap is not JSON; it is skipped.
      continue;
    }
    if (typeof parsed !== "object" || parsed === null) continue;
    const homepage = (parsed as { homepage?: unknown }).homepage;
    if (typeof homepage !== "string" || !WEB_SCHEME.test(homepage.trim())) continue;
    const url = normalize_url(homepage);
    if (url !== null) return url;
  }
  return null;
}

/** The calibration paragraph of the estimate request, or null without samples. */
export function format_calibration_for_estimate(calibration: CalibrationSummary | null): string | null {
  if (!calibration || !(calibration.sample_size > 0) || !(calibration.per_bucket?.length > 0)) return null;
  const lines = [`Past estimate-vs-actual data for this user (${calibration.scope}, n=${calibration.sample_size}):`];
  for (const entry of calibration.per_bucket) {
    lines.push(
      `- ${bucket_label(entry.bucket)}: median ${text_of(entry.median_minutes)}m actual; ratio ${ratio_text(entry.ratio_actual_vs_bucket_midpoint)}x bucket midpoint (n=${text_of(entry.sample_size)})`,
    );
  }
  lines.push(
    "Use these to calibrate: if a bucket's ratio is consistently >1, this user typically takes longer than the bucket midpoint suggests; bias your estimate accordingly without overcorrecting on small sample sizes.",
  );
  return lines.join("\n");
}

/** A calibration ratio with exactly two decimals. */
export function ratio_text(ratio: unknown): string {
  return typeof ratio === "number" && Number.isFinite(ratio) ? ratio.toFixed(2) : "";
}
